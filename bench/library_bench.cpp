// Drawing a built-in frame as the library panel does after every edit: the whole recipe drawn and
// written as PNG. Each should stay far below the panel's 350 ms typing pause.
#include "media/library.h"

#include <benchmark/benchmark.h>
#include <QGuiApplication>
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

void register_benchmarks() {
  for (const Recipe& tpl : TEMPLATES) {
    benchmark::RegisterBenchmark(
        ("BM_Render/" + tpl.id.toStdString()).c_str(),
        [&tpl](benchmark::State& state) { draw_frame(state, tpl, defaults(tpl)); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_Render/social_with_photo", [](benchmark::State& state) {
    const Recipe& social = *get(QStringLiteral("social"));
    Values values = defaults(social);
    values[QStringLiteral("avatar")] = photo_file();
    draw_frame(state, social, values);
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QGuiApplication app(argc, argv);
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
