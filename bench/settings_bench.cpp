// The remembered settings on the UI thread: every control change writes the whole record to
// disk at once, so a dragged slider saves on every step. Measured: one save of the window's
// record, one step of a rectangle slider dragged (the save plus the preview pushed) and the
// preview pushed alone, in a main window with a frame and a text watermark, its configuration in
// a folder of its own.
#include "section_controls.h"
#include "settings/settings.h"
#include "ui/main_window.h"
#include "ui/widgets/basics.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace cadrilumen;
using Clock = std::chrono::steady_clock;

// A main window on a throwaway configuration folder, built once for every benchmark.
struct Window {
  QTemporaryDir config;
  std::unique_ptr<ui::MainWindow> window;

  Window() {
    qputenv("APPDATA", config.path().toUtf8());
    // A 1080 x 1920 frame with a transparent window, and a remembered look that uses it.
    QImage frame(1080, 1920, QImage::Format_ARGB32);
    frame.fill(QColor(30, 30, 40));
    {
      QPainter painter(&frame);
      painter.setCompositionMode(QPainter::CompositionMode_Clear);
      painter.fillRect(90, 340, 900, 1240, Qt::transparent);
    }
    const QString frame_path = QDir(config.path()).filePath(QStringLiteral("frame.png"));
    frame.save(frame_path);
    AppSettings settings;
    settings.template_path = frame_path;
    settings.wm_enabled = true;
    settings.wm_kind = QStringLiteral("text");
    settings.wm_text = QStringLiteral("@loja");
    save(settings);
    window = std::make_unique<ui::MainWindow>();
    window->show();
    QApplication::processEvents();
  }
};

Window& shared_window() {
  static Window* window = new Window;  // lives to the end: the window's threads join at exit
  return *window;
}

// Times `step` once per iteration as the iteration's time; reports the median, the 99th
// percentile and the worst step in milliseconds.
template <typename Step>
void time_steps(benchmark::State& state, Step step) {
  std::vector<double> costs;
  for (auto _ : state) {
    const auto start = Clock::now();
    step();
    const std::chrono::duration<double> cost = Clock::now() - start;
    state.SetIterationTime(cost.count());
    costs.push_back(cost.count() * 1000.0);
  }
  if (costs.empty()) {
    return;
  }
  std::sort(costs.begin(), costs.end());
  state.counters["median_ms"] = costs[costs.size() / 2];
  state.counters["p99_ms"] = costs[costs.size() * 99 / 100];
  state.counters["worst_ms"] = costs.back();
}

void BM_PersistOnce(benchmark::State& state) {
  ui::MainWindow& window = *shared_window().window;
  time_steps(state, [&] { window._persist(); });
  state.SetLabel("the whole record read from the controls and written to settings.json");
}
BENCHMARK(BM_PersistOnce)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SliderDragStep(benchmark::State& state) {
  ui::MainWindow& window = *shared_window().window;
  ui::SliderField* offset_x = test::frame_controls(window).x;
  int step = 0;
  time_steps(state, [&] {
    // The X slider moved back and forth one pixel per step, as a drag moves it.
    const int phase = step++ % 200;
    offset_x->set(40 + (phase < 100 ? phase : 200 - phase), true);
  });
  state.SetLabel("one slider step: the settings saved and the preview given the new rectangle");
}
BENCHMARK(BM_SliderDragStep)->UseManualTime()->Unit(benchmark::kMillisecond);

// The other half of a step, for comparison: the preview given the current state, no save.
void BM_SyncPreviewAlone(benchmark::State& state) {
  ui::MainWindow& window = *shared_window().window;
  time_steps(state, [&] { window._sync_preview(); });
  state.SetLabel("the preview pushed without a save");
}
BENCHMARK(BM_SyncPreviewAlone)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
