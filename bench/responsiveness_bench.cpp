// Responsiveness of the real window during a real batch, under Xvfb with the machine's ffmpeg:
// eight 720 × 1280 clips rendered into a 1080 × 1920 frame with a text mark by four workers,
// the enlarged preview open, while a slider of the frame section is dragged step after step
// (each step saves the settings and recomposes both previews). Reported per run:
//   stall_max_ms  the largest gap between two ticks of a 10 ms timer on the UI thread
//   stall_p99_ms  the 99th percentile of those gaps
//   batch_s       the batch's wall time, start to BatchFinished
//   steal_pct     the share of the machine's processor time its hypervisor took meanwhile: on a
//                 crowded host every thread, the UI thread too, misses turns it cannot help
// with the live clip playback on (live:1) and off (live:0); drag:0 leaves the slider alone. On and
// off alternate, so a change in the machine's load reaches both alike. The program starts its own
// X server unless CL_BENCH_DISPLAY names one.
#include "fixtures.h"
#include "scoped_config.h"
#include "section_controls.h"
#include "settings/settings.h"
#include "settings/tour_state.h"
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/sections/config_section.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/preview_window.h"
#include "ui/widgets/videolist.h"
#include "window_probe.h"
#include "xvfb_harness.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace cadrilumen;

constexpr int VIDEOS = 8;
constexpr int TICK_MS = 10;
constexpr int DRAG_STEP_MS = 16;

// The generated media, made once for every run.
struct Media {
  QTemporaryDir dir;
  QString input;
  QString frame;
};

const Media& media() {
  static const Media* made = [] {
    auto* m = new Media;
    m->input = m->dir.filePath(QStringLiteral("entrada"));
    fixtures::ClipOptions clip;
    clip.width = 720;
    clip.height = 1280;
    clip.seconds = 3.0;
    for (int i = 1; i <= VIDEOS; ++i) {
      fixtures::make_clip(QDir(m->input).filePath(QStringLiteral("v%1.mp4").arg(i)), clip);
    }
    m->frame = fixtures::make_frame_png(m->dir.filePath(QStringLiteral("moldura.png")));
    return m;
  }();
  return *made;
}

// Processor time stolen by the hypervisor and all processor time so far, in clock ticks, from
// the first line of /proc/stat (absent elsewhere: zero).
std::pair<double, double> steal_and_total() {
  QFile stat(QStringLiteral("/proc/stat"));
  if (!stat.open(QIODevice::ReadOnly)) {
    return {0.0, 0.0};
  }
  const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
  double total = 0.0;
  for (int i = 1; i < fields.size(); ++i) {
    total += fields.at(i).toDouble();
  }
  return {fields.size() > 8 ? fields.at(8).toDouble() : 0.0, total};
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0.0;
  }
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void BM_WindowDuringBatch(benchmark::State& state) {
  const bool live = state.range(0) != 0;
  const bool dragging = state.range(1) != 0;
  const Media& m = media();
  for (auto _ : state) {
    const fixtures::ScopedConfigDir config;
    marcar_visto();
    const QTemporaryDir out;
    AppSettings s;
    s.ffmpeg_dir = QFileInfo(fixtures::system_ffmpeg()).path();
    s.output_dir = out.path();
    s.session_folder = false;
    s.encoder = QStringLiteral("libx264");
    s.workers = 4;
    s.live_preview = live;
    s.template_path = m.frame;
    s.wm_enabled = true;
    s.wm_kind = QStringLiteral("text");
    s.wm_text = QStringLiteral("@loja");
    save(s);

    ui::MainWindow w;
    w.show();
    if (!QTest::qWaitForWindowExposed(&w) ||
        !QTest::qWaitFor(
            [&] {
              return w.findChild<cadrilumen::ui::ConfigSection*>()->tools().has_value() &&
                     !w.findChild<cadrilumen::ui::ConfigSection*>()->detecting();
            },
            30000)) {
      state.SkipWithError("a janela não ficou pronta");
      return;
    }
    test::videos_section(w)._load_folder(m.input);
    if (!QTest::qWaitFor([&] { return test::probe(w).sample_frame().has_value(); }, 30000)) {
      state.SkipWithError("sem quadro de amostra");
      return;
    }
    w._show_section(QStringLiteral("moldura"));  // the dragged slider is on screen
    w._open_preview_window();
    QTest::qWait(300);
    // The two halves of a drag step while idle: saving the settings, recomposing the previews.
    const auto cost = [](const std::function<void()>& work) {
      std::vector<double> runs;
      for (int i = 0; i < 20; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        runs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
      }
      return percentile(runs, 0.5);
    };
    const double persist_ms = cost([&] { w._persist(); });
    const double sync_ms = cost([&] { w._sync_preview(); });

    // The UI thread's tick gaps.
    std::vector<double> gaps;
    QElapsedTimer since_tick;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      gaps.push_back(static_cast<double>(since_tick.nsecsElapsed()) / 1e6);
      since_tick.restart();
    });
    // The drag: the x offset slider's handle moved one step at a time, back and forth.
    auto* slider = test::frame_controls(w).x->findChild<QSlider*>();
    int direction = 1;
    std::vector<double> steps;
    QTimer drag;
    QObject::connect(&drag, &QTimer::timeout, [&] {
      if (slider->value() >= 160) {
        direction = -1;
      } else if (slider->value() <= 20) {
        direction = 1;
      }
      QElapsedTimer step;
      step.start();
      slider->setSliderDown(true);
      slider->setValue(slider->value() + direction * 2);
      steps.push_back(static_cast<double>(step.nsecsElapsed()) / 1e6);
    });

    const auto steal_before = steal_and_total();
    QElapsedTimer batch;
    batch.start();
    w._start();
    if (!test::start_over(w) || !w._running()) {
      state.SkipWithError("o lote não começou");
      return;
    }
    since_tick.start();
    ticks.start(TICK_MS);
    if (dragging) {
      drag.start(DRAG_STEP_MS);
    }
    const bool ended = QTest::qWaitFor([&] { return !w._running(); }, 600000);
    const double seconds = static_cast<double>(batch.nsecsElapsed()) / 1e9;
    const auto steal_after = steal_and_total();
    ticks.stop();
    drag.stop();
    slider->setSliderDown(false);
    if (!ended || test::probe(w).run()->runner()->stats().done != VIDEOS) {
      state.SkipWithError("o lote não terminou bem");
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["stall_max_ms"] = *std::max_element(gaps.begin(), gaps.end());
    state.counters["stall_p99_ms"] = percentile(gaps, 0.99);
    state.counters["batch_s"] = seconds;
    const double ticks_elapsed = steal_after.second - steal_before.second;
    state.counters["steal_pct"] =
        ticks_elapsed > 0 ? 100.0 * (steal_after.first - steal_before.first) / ticks_elapsed : 0.0;
    state.counters["ticks"] = static_cast<double>(gaps.size());
    state.counters["idle_persist_p50_ms"] = persist_ms;
    state.counters["idle_sync_p50_ms"] = sync_ms;
    // What one drag step (save and recomposition of both previews) costs the UI thread.
    state.counters["drag_step_p50_ms"] = percentile(steps, 0.5);
    state.counters["drag_steps"] = static_cast<double>(steps.size());
    state.counters["drag_step_max_ms"] =
        steps.empty() ? 0.0 : *std::max_element(steps.begin(), steps.end());
  }
}
BENCHMARK(BM_WindowDuringBatch)
    ->ArgNames({"live", "drag"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 1})
    // The batch and the clip alone, nobody dragging.
    ->Args({1, 0})
    ->Args({0, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The X server first: the application connects to it.
  std::unique_ptr<xvfb::XServer> server;
  if (qEnvironmentVariableIsEmpty("CL_BENCH_DISPLAY")) {
    server = std::make_unique<xvfb::XServer>();
    if (!server->ok()) {
      std::fprintf(stderr, "%s\n", server->error().toLocal8Bit().constData());
      return 1;
    }
    qputenv("DISPLAY", server->display().toLocal8Bit());
  } else {
    qputenv("DISPLAY", qgetenv("CL_BENCH_DISPLAY"));
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  theme::apply(app);
  const QTemporaryDir temp;
  qputenv("TMPDIR", temp.path().toUtf8());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
