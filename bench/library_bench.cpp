// Drawing a built-in frame as the library panel does after every edit: the whole recipe drawn and
// written as PNG. Each should stay far below the panel's 350 ms typing pause.
#include "media/library.h"

#include <benchmark/benchmark.h>
#include <QImage>
#include <QTemporaryDir>

#include <string>

namespace {

using namespace cadrilumen::library;

QTemporaryDir& scratch() {
  static QTemporaryDir dir;
  return dir;
}

// A camera-sized photo with detail everywhere, so decoding and resampling do real work.
QString photo_file() {
  static const QString path = [] {
    QImage photo(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
      for (int x = 0; x < photo.width(); ++x) {
        line[x] = qRgb(x % 256, y % 256, (x * y) % 251);
      }
    }
    const QString file = scratch().filePath(QStringLiteral("photo.jpg"));
    photo.save(file);
    return file;
  }();
  return path;
}

void draw_frame(benchmark::State& state, const Recipe& tpl, const Values& values) {
  const QString out = scratch().filePath(tpl.id + QStringLiteral(".png"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(render(tpl, values, out));
  }
}

// One run per built-in recipe with its defaults, in gallery order.
void BM_Render(benchmark::State& state) {
  const Recipe& tpl = TEMPLATES.at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(tpl.id.toStdString());
  draw_frame(state, tpl, defaults(tpl));
}
BENCHMARK(BM_Render)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_RenderSocialWithPhoto(benchmark::State& state) {
  const Recipe& social = *get(QStringLiteral("social"));
  Values values = defaults(social);
  values[QStringLiteral("avatar")] = photo_file();
  draw_frame(state, social, values);
}
BENCHMARK(BM_RenderSocialWithPhoto)->Unit(benchmark::kMillisecond);

}  // namespace
