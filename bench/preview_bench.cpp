// The live preview's per-redraw cost and the text watermark's drawing cost.
#include "media/composition.h"
#include "media/textmark.h"

#include <benchmark/benchmark.h>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>

namespace {

using namespace cadrilumen;

const Rect WINDOW{90, 340, 900, 1240};

// Picture files as the preview meets them: a full-size frame with detail around its window, a
// 640-wide sample frame and a 400 x 120 mark with soft edges.
struct PreviewFiles {
  QTemporaryDir dir;
  QString frame = dir.filePath(QStringLiteral("template.png"));
  QString still = dir.filePath(QStringLiteral("still.jpg"));
  QString mark = dir.filePath(QStringLiteral("mark.png"));
  QStringList clip;  // eight 480-wide frames, as the render preview plays them

  PreviewFiles() {
    QImage frame_image(1080, 1920, QImage::Format_ARGB32);
    for (int y = 0; y < frame_image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(frame_image.scanLine(y));
      for (int x = 0; x < frame_image.width(); ++x) {
        const bool window = x >= 90 && x < 990 && y >= 340 && y < 1580;
        line[x] = window ? qRgba(0, 0, 0, 0) : qRgba(x % 256, y % 256, (x * y) % 251, 255);
      }
    }
    frame_image.save(frame);
    QImage still_image(640, 1138, QImage::Format_RGB32);
    for (int y = 0; y < still_image.height(); ++y) {
      for (int x = 0; x < still_image.width(); ++x) {
        still_image.setPixel(x, y, qRgb(x % 256, (x + y) % 256, y % 256));
      }
    }
    still_image.save(still);
    for (int i = 1; i <= 8; ++i) {
      clip << dir.filePath(QStringLiteral("f_%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
      still_image.scaled(480, 854).mirrored(i % 2 == 0, i > 4).save(clip.back());
    }
    QImage mark_image(400, 120, QImage::Format_ARGB32);
    for (int y = 0; y < mark_image.height(); ++y) {
      for (int x = 0; x < mark_image.width(); ++x) {
        mark_image.setPixel(x, y, qRgba(255, 255, 255, (x * 255 / 399 + y) % 256));
      }
    }
    mark_image.save(mark);
  }
};

PreviewFiles& files() {
  static PreviewFiles instance;
  return instance;
}

// The two display areas the preview is composed for: the main window's canvas and the
// enlarged preview window's at its initial size.
const QSize MAIN_AREA{400, 700};
const QSize ENLARGED_AREA{704, 890};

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
