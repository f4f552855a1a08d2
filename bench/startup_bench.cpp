// Start-up of the real program: from starting its process to the first painted frame of its
// window, under Xvfb with the machine's real ffmpeg (found on PATH, then tested in the
// background). The frame counts as painted once the navigation bar's colour shows on screen.
#include "theme/theme.h"
#include "xvfb_harness.h"

#include <QColor>
#include <QElapsedTimer>
#include <QPoint>

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;
using namespace cadrilumen;

void BM_StartToFirstFrame(benchmark::State& state) {
  xvfb::XServer x;
  if (!x.ok()) {
    state.SkipWithError(x.error().toStdString().c_str());
    return;
  }
  for (auto _ : state) {
    xvfb::ProgramRun app(x);
    app.write_config(QStringLiteral("tour.json"), R"({"visto": true})");
    QElapsedTimer clock;
    clock.start();
    if (!app.launch()) {
      state.SkipWithError(app.error().toStdString().c_str());
      break;
    }
    // Without a window manager the window opens at the screen's top-left corner.
    const bool painted = x.wait_for_pixel(QPoint(100, 700), QColor(theme::SIDEBAR), 20s);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (!painted) {
      state.SkipWithError("a janela não apareceu");
      break;
    }
    state.SetIterationTime(seconds);
    app.stop();
  }
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
