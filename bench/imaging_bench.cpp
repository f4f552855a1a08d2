// Resampling, rotation and template analysis at the sizes the preview and the frame section use.
#include "media/imaging.h"
#include "media/template.h"

#include <benchmark/benchmark.h>
#include <QImage>
#include <QTemporaryDir>

namespace {

using cadrilumen::imaging::Filter;

// A full-size frame with colour detail everywhere and a transparent window.
QImage frame_picture() {
  QImage image(1080, 1920, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Exclusive upper bounds: x 90 to 989 and y 340 to 1579 are transparent, which gives the
      // 900x1240 window named in the labels below.
      const bool window = x >= 90 && x < 990 && y >= 340 && y < 1580;
      line[x] = window ? qRgba(0, 0, 0, 0) : qRgba(x % 256, y % 256, (x * y) % 251, 255);
    }
  }
  return image;
}

void BM_Resample(benchmark::State& state) {
  const auto filter = Filter(state.range(0));
  // Premultiplied once before the loop, so the timings cover resample alone. The 394x700 target
  // keeps the frame's shape: 1080 * 700 / 1920 = 393.75.
  const QImage source = cadrilumen::imaging::premultiplied(frame_picture());
  for (auto _ : state) {
    benchmark::DoNotOptimize(cadrilumen::imaging::resample(source, 394, 700, filter));
  }
  // Any filter other than the first two gets the lanczos label, so a further Arg needs its own
  // case here.
  state.SetLabel(filter == Filter::Bilinear  ? "bilinear 1080x1920 -> 394x700"
                 : filter == Filter::Bicubic ? "bicubic 1080x1920 -> 394x700"
                                             : "lanczos 1080x1920 -> 394x700");
}
BENCHMARK(BM_Resample)
    ->Arg(int(Filter::Bilinear))
    ->Arg(int(Filter::Bicubic))
    ->Arg(int(Filter::Lanczos))
    ->Unit(benchmark::kMillisecond);

void BM_RotateMark(benchmark::State& state) {
  QImage mark(400, 120, QImage::Format_ARGB32_Premultiplied);
  // fill stores this value as it is, without premultiplying; at alpha 255 both forms are equal.
  mark.fill(qRgba(230, 230, 230, 255));
  for (auto _ : state) {
    benchmark::DoNotOptimize(cadrilumen::imaging::rotate(mark, 15.0));
  }
  state.SetLabel("400x120 by 15 degrees");
}
BENCHMARK(BM_RotateMark)->Unit(benchmark::kMillisecond);

void BM_AnalyzeTemplate(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("template.png"));
  // Written before timing starts; dir deletes the file when it goes out of scope, so it has to
  // outlive the loop.
  frame_picture().save(path);
  for (auto _ : state) {
    benchmark::DoNotOptimize(cadrilumen::analyze(path));
  }
  state.SetLabel("1080x1920 PNG, 900x1240 window");
}
BENCHMARK(BM_AnalyzeTemplate)->Unit(benchmark::kMillisecond);

void BM_DetectWindow(benchmark::State& state) {
  // The conversion stays outside the loop; it leaves alpha 0 inside the window and 255 around it.
  const QImage alpha = frame_picture().convertToFormat(QImage::Format_Alpha8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(cadrilumen::detect_window(alpha));
  }
  state.SetLabel("1080x1920 alpha, 900x1240 window");
}
BENCHMARK(BM_DetectWindow)->Unit(benchmark::kMillisecond);

}  // namespace
