// Test entry point: the Qt application object the code under test expects, then GoogleTest.
#include <gtest/gtest.h>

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
  TestApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
