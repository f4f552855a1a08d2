// Start-up of the real program: from starting its process to the first painted frame of its
// window, under Xvfb with the machine's real ffmpeg (found on PATH, then tested in the
// background). The frame counts as painted once the navigation bar's colour shows on screen.
#include "theme/theme.h"
#include "xvfb_harness.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;
using namespace cadrilumen;

// Seconds from the launch of a program with `settings` (settings.json, empty for none) to its
// first painted frame, per iteration.
void start_to_first_frame(benchmark::State& state, const QByteArray& settings) {
  xvfb::XServer x;
  if (!x.ok()) {
    state.SkipWithError(x.error().toStdString().c_str());
    return;
  }
  for (auto _ : state) {
    xvfb::ProgramRun app(x);
    app.write_config(QStringLiteral("tour.json"), R"({"visto": true})");
    if (!settings.isEmpty()) {
      app.write_config(QStringLiteral("settings.json"), settings);
    }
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

void BM_StartToFirstFrame(benchmark::State& state) {
  start_to_first_frame(state, {});
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The remembered input folder a tree of 20000 videos in 200 sub-folders (a user who once loaded
// "/"): it is listed after the window shows, so the first frame comes as soon as without it.
void BM_StartToFirstFrameWithALargeRememberedFolder(benchmark::State& state) {
  QTemporaryDir tree;
  for (int i = 0; i < 20000; ++i) {
    const QString sub = tree.filePath(QStringLiteral("perfil_%1").arg(i % 200));
    QDir().mkpath(sub);
    QFile(QDir(sub).filePath(QStringLiteral("v%1.mp4").arg(i))).open(QIODevice::WriteOnly);
  }
  const QJsonObject settings{{QStringLiteral("input_dir"), tree.path()}};
  start_to_first_frame(state, QJsonDocument(settings).toJson());
}
BENCHMARK(BM_StartToFirstFrameWithALargeRememberedFolder)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
