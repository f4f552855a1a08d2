// Test entry point: the Qt application object the code under test expects, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(CL_TEST_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(CL_TEST_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
#if defined(CL_TEST_WIDGETS) || defined(CL_TEST_GUI)
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
#endif
  int status = 0;
  {
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
#if defined(CL_TEST_TLS)
  // Qt's network threads are detached: the last one may still be ending when main returns, and
  // OpenSSL's exit handler frees the per-thread state that thread is releasing, which corrupts
  // the heap now and then. Every result is out by now; the exit handlers are left out.
  std::fflush(nullptr);
  std::_Exit(status);
#else
  return status;
#endif
}
