// Benchmark entry point: the Qt application object the code under test expects (with widgets for
// the window benchmarks), on the offscreen platform unless one is set, with cache files in a
// temporary folder of their own.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#if defined(CL_BENCH_WIDGETS)
#include <QApplication>
using BenchApplication = QApplication;
#else
#include <QGuiApplication>
using BenchApplication = QGuiApplication;
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  BenchApplication app(argc, argv);
  const QTemporaryDir temp;
  qputenv("TMPDIR", temp.path().toUtf8());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
