// How free the UI thread stays while the main window loads a folder of 120 clips: the grid is
// built and every thumbnail is made by the real ffmpeg on the section's worker and shown as the
// event pump hands it over, with the sample still taken meanwhile. The stall figure is the
// largest gap between the ticks of a 10 ms timer on the UI thread, from the load until the last
// thumbnail is shown.
#include "media/locator.h"
#include "media/process.h"
#include "scoped_config.h"
#include "section_controls.h"
#include "settings/settings.h"
#include "settings/tour_state.h"
#include "stall_meter.h"
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/sections/config_section.h"
#include "ui/widgets/videolist.h"
#include "window_probe.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

using cadrilumen::Event;
using cadrilumen::ThumbReady;
using cadrilumen::bench::StallMeter;
using cadrilumen::ui::MainWindow;
using cadrilumen::ui::RunController;
using cadrilumen::ui::VideoList;

constexpr int CLIPS = VideoList::MAX_THUMBS;

// A folder of CLIPS copies of one short generated clip (every copy is its own video to the
// thumbnail cache: the names differ). Empty when ffmpeg is missing or fails.
QString clip_folder() {
  static QTemporaryDir dir;
  static const QString folder = [] {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QString first = dir.filePath(QStringLiteral("perfil/clip_000.mp4"));
    QDir().mkpath(dir.filePath(QStringLiteral("perfil")));
    const cadrilumen::ProcessResult made = cadrilumen::run_process(
        {ffmpeg, QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
         QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=360x640:rate=30:duration=3"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), first},
        std::chrono::seconds(60));
    if (ffmpeg.isEmpty() || !made.succeeded()) {
      return QString();
    }
    for (int i = 1; i < CLIPS; ++i) {
      QFile::copy(first, dir.filePath(
                             QStringLiteral("perfil/clip_%1.mp4").arg(i, 3, 10, QLatin1Char('0'))));
    }
    return dir.filePath(QStringLiteral("perfil"));
  }();
  return folder;
}

// Runs the event loop until `done` holds (checked every millisecond), at most `limit_ms`.
template <typename Done>
bool spin_until(Done done, int limit_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit_ms) {
      return false;
    }
    QEventLoop loop;
    QTimer::singleShot(1, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// The window's run controller, counting the thumbnails its pump has handed to the list.
class CountingRun : public RunController {
 public:
  void _handle(const Event& event) override {
    QElapsedTimer t;
    t.start();
    RunController::_handle(event);
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (std::holds_alternative<ThumbReady>(event)) {
      ++thumbs_shown;
      ++thumbs_total;
      thumb_ms = std::max(thumb_ms, ms);
      thumb_total_ms += ms;
    } else if (std::holds_alternative<cadrilumen::PreviewClip>(event)) {
      still_ms = std::max(still_ms, ms);
    } else {
      other_ms = std::max(other_ms, ms);
    }
  }
  int thumbs_shown = 0;
  int thumbs_total = 0;
  double thumb_ms = 0, thumb_total_ms = 0, still_ms = 0, other_ms = 0;
};

// The window with a counting run controller.
class CountingWindow : public MainWindow {
 public:
  CountingWindow() : MainWindow(std::make_unique<CountingRun>()) {}
  CountingRun& counts() { return static_cast<CountingRun&>(*cadrilumen::test::probe(*this).run()); }
};

// Counters: stall_ms, the worst tick gap from the load to the last thumbnail shown; fill_ms,
// that whole time; load_ms, from the call of _load_folder until its list is shown (the scan on
// a worker, the grid rebuild, the save);
// idle_ms, the worst tick gap of the idle window over 3 s after each fill (the machine's share);
// first_stall_ms, stall_ms of the first load alone (the one that makes the grid's cells);
// stall_at_ms, when the worst gap began after its load started; thumb_ms and thumb_mean_ms, the
// worst and the mean handling of one ThumbReady.
void BM_LoadFolderOf120Clips(benchmark::State& state) {
  const QString folder = clip_folder();
  if (folder.isEmpty()) {
    state.SkipWithError("ffmpeg missing or failing");
    return;
  }
  const cadrilumen::fixtures::ScopedConfigDir config;
  cadrilumen::marcar_visto();
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  cadrilumen::theme::apply(*app);
  CountingWindow window;
  window.show();
  spin_until([] { return false; }, 300);  // first layout and paint
  // The window's own search for ffmpeg and its encoder test end first.
  if (!spin_until(
          [&] {
            return window.findChild<cadrilumen::ui::ConfigSection*>()->tools().has_value() &&
                   !window.findChild<cadrilumen::ui::ConfigSection*>()->detecting();
          },
          30'000)) {
    state.SkipWithError("the window found no ffmpeg");
    return;
  }
  double worst = 0;
  double fill = 0;
  double load = 0;
  double idle = 0;
  double first = -1;    // stall_ms of the first load, the one that makes the grid's cells
  double worst_at = 0;  // when the worst gap began, ms after the load started
  for (auto _ : state) {
    // A cold cache every time: every thumbnail is made by ffmpeg.
    QDir(cadrilumen::config_path(cadrilumen::THUMBS_DIR)).removeRecursively();
    cadrilumen::ui::VideosProbe::sample_source(window).reset();
    window.counts().thumbs_shown = 0;
    StallMeter gaps;
    QElapsedTimer clock;
    clock.start();
    cadrilumen::test::videos_section(window)._load_folder(folder, false);
    if (!spin_until([&] { return !cadrilumen::test::videos_section(window).scanning(); }, 60'000)) {
      state.SkipWithError("the folder scan did not answer");
      return;
    }
    load = std::max(load, static_cast<double>(clock.nsecsElapsed()) / 1e6);
    if (!spin_until([&] { return window.counts().thumbs_shown == CLIPS; }, 180'000)) {
      state.SkipWithError("not every thumbnail arrived");
      return;
    }
    fill = std::max(fill, static_cast<double>(clock.nsecsElapsed()) / 1e6);
    const double stall = gaps.worst_ms();
    if (first < 0) {
      first = stall;
    }
    if (stall >= worst) {
      worst = stall;
      worst_at = gaps.worst_from_ms();
    }
    // The next load starts from an empty list, so its rebuild is a full one too.
    cadrilumen::test::videos_section(window)._load_folder(QString(), false);
    spin_until([&] { return !cadrilumen::test::videos_section(window).scanning(); }, 60'000);
    spin_until([] { return false; }, 100);
    // What the machine itself adds: the same meter over the idle window.
    StallMeter still;
    spin_until([] { return false; }, 3000);
    idle = std::max(idle, still.worst_ms());
  }
  state.counters["stall_ms"] = worst;
  state.counters["fill_ms"] = fill;
  state.counters["load_ms"] = load;
  state.counters["idle_ms"] = idle;
  state.counters["first_stall_ms"] = first;
  state.counters["stall_at_ms"] = worst_at;
  state.counters["thumb_ms"] = window.counts().thumb_ms;
  state.counters["thumb_mean_ms"] =
      window.counts().thumbs_total > 0
          ? window.counts().thumb_total_ms / window.counts().thumbs_total
          : 0.0;
  state.counters["still_ms"] = window.counts().still_ms;
  state.counters["other_ms"] = window.counts().other_ms;
}
BENCHMARK(BM_LoadFolderOf120Clips)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
