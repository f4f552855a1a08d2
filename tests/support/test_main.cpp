// Test entry point: the Qt application object the code under test expects, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(CL_TEST_WIDGETS)
#include "unanswered_dialogs.h"

#include <QApplication>
using TestApplication = QApplication;
#if defined(Q_OS_WIN)
#include <QDir>
#include <QFontDatabase>
#endif
#elif defined(CL_TEST_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#if defined(CL_TEST_WIDGETS) && defined(Q_OS_WIN)
namespace {

// Qt's offscreen platform on Windows reads fonts only from Qt's own fonts folder, which a Qt
// install does not fill: every glyph would be a box twice a letter's width and every measured
// layout wrong. The widget tests get the program's own typefaces, copied beside them.
void give_the_offscreen_platform_fonts() {
  if (QGuiApplication::platformName() != QLatin1StringView("offscreen")) {
    return;
  }
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
  for (const QString& name : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
    if (QFontDatabase::addApplicationFont(folder.filePath(name)) < 0) {
      std::fprintf(stderr, "test fonts: %s was not loaded\n", qUtf8Printable(name));
    }
  }
}

}  // namespace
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
#if defined(CL_TEST_WIDGETS) && defined(Q_OS_WIN)
    give_the_offscreen_platform_fonts();
#endif
    ::testing::InitGoogleTest(&argc, argv);
#if defined(CL_TEST_WIDGETS)
    // Far above any answer a test gives, far below CTest's time-out.
    cadrilumen::test::fail_on_unanswered_dialogs(std::chrono::seconds(60));
#endif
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
