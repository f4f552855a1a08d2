// Benchmark entry point: the Qt application object the code under test expects, on the
// offscreen platform unless one is set, with cache files in a temporary folder of their own.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QGuiApplication app(argc, argv);
  const QTemporaryDir temp;
  qputenv("TMPDIR", temp.path().toUtf8());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
