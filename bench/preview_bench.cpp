// The live preview's per-redraw cost and the text watermark's drawing cost.
#include "media/composition.h"
#include "media/textmark.h"
#include "preview_files.h"

#include <benchmark/benchmark.h>
#include <QFile>

#include <chrono>

namespace {

using namespace cadrilumen;
using cadrilumen::bench::files;
using cadrilumen::bench::WINDOW;

// The two display areas the preview is composed for: the main window's canvas and the
// enlarged preview window's at its initial size.
const QSize MAIN_AREA{400, 700};
const QSize ENLARGED_AREA{702, 851};

PreviewComposition compose(const QString& still, QSize area, const WatermarkDescription& wm) {
  return compose_preview(files().frame, WINDOW, area, still, QStringLiteral("#0E0F13"), false, wm);
}

void BM_ComposePreviewWarm(benchmark::State& state) {
  const WatermarkDescription wm{.image = files().mark};
  compose(files().still, MAIN_AREA, wm);  // fills the caches
  for (auto _ : state) {
    benchmark::DoNotOptimize(compose(files().still, MAIN_AREA, wm));
  }
  state.SetLabel("1080x1920 frame, 640-wide still, 400x120 mark -> 400x700");
}
BENCHMARK(BM_ComposePreviewWarm)->Unit(benchmark::kMillisecond);

// Each redraw turns the mark to an angle not seen before, as while the rotation slider is
// dragged: the rotation itself is measured, not a cached result.
void BM_ComposePreviewRotating(benchmark::State& state) {
  WatermarkDescription wm{.image = files().mark, .rotation = 15.0};
  compose(files().still, MAIN_AREA, wm);
  int step = 0;
  for (auto _ : state) {
    wm.rotation = 15.0 + 0.1 * (++step % 3000);
    benchmark::DoNotOptimize(compose(files().still, MAIN_AREA, wm));
  }
  state.SetLabel("as above, mark turned to a new angle (15..315 degrees) each redraw");
}
BENCHMARK(BM_ComposePreviewRotating)->Unit(benchmark::kMillisecond);

// What playback really composes: each of eight clip frames in turn, for the main preview and the
// enlarged window, with the frame template and the mark. One iteration is the whole round of 16
// compositions; the figure is per composition.
void BM_ComposePreviewClipPlayback(benchmark::State& state) {
  const WatermarkDescription wm{.image = files().mark};
  std::chrono::duration<double, std::milli> total{0};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const QString& still : files().clip) {
      benchmark::DoNotOptimize(compose(still, MAIN_AREA, wm));
      benchmark::DoNotOptimize(compose(still, ENLARGED_AREA, wm));
    }
    total += std::chrono::steady_clock::now() - start;
  }
  state.counters["ms_per_composition"] =
      total.count() / double(state.iterations() * files().clip.size() * 2);
  state.SetLabel("8 frames x 2 display sizes in turn, frame and mark, steady state");
}
BENCHMARK(BM_ComposePreviewClipPlayback)->Unit(benchmark::kMillisecond);

void BM_RenderTextPngMiss(benchmark::State& state) {
  const QString text = QStringLiteral("@perfil");
  const QString cached = text_watermark_cache_path(text);
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(cached);
    state.ResumeTiming();
    benchmark::DoNotOptimize(render_text_png(text));
  }
  QFile::remove(cached);
  state.SetLabel("\"@perfil\", cache miss");
}
BENCHMARK(BM_RenderTextPngMiss)->Unit(benchmark::kMillisecond);

}  // namespace
