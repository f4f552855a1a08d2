// The live preview's per-redraw cost and the text watermark's drawing cost.
#include "media/composition.h"
#include "media/textmark.h"

#include <benchmark/benchmark.h>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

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

void compose_warm(benchmark::State& state, double rotation) {
  const WatermarkDescription wm{.image = files().mark, .rotation = rotation};
  const auto compose = [&] {
    return compose_preview(files().frame, WINDOW, {400, 700}, files().still,
                           QStringLiteral("#0E0F13"), false, wm);
  };
  compose();  // fills the caches
  for (auto _ : state) {
    benchmark::DoNotOptimize(compose());
  }
}

void BM_ComposePreviewWarm(benchmark::State& state) {
  compose_warm(state, 0.0);
  state.SetLabel("1080x1920 frame, 640-wide still, 400x120 mark -> 400x700");
}
BENCHMARK(BM_ComposePreviewWarm)->Unit(benchmark::kMillisecond);

void BM_ComposePreviewRotatedWarm(benchmark::State& state) {
  compose_warm(state, 15.0);
  state.SetLabel("as above, mark rotated 15 degrees");
}
BENCHMARK(BM_ComposePreviewRotatedWarm)->Unit(benchmark::kMillisecond);

// Every redraw shows the next of eight frames: the frames, the frame template and the mark are
// more files than the decoded-image cache holds.
void BM_ComposePreviewClipPlayback(benchmark::State& state) {
  const WatermarkDescription wm{.image = files().mark};
  qsizetype next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(compose_preview(files().frame, WINDOW, {400, 700}, files().clip[next],
                                             QStringLiteral("#0E0F13"), false, wm));
    next = (next + 1) % files().clip.size();
  }
  state.SetLabel("8 frames in turn, steady state");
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
