// The whole main window on the display it is started on, with its start-up update check pointed
// at a local server, for the end-to-end test of the update notice. When the check's outcome is
// known it prints one line:
//   shown <ms> <window id> <error lines> <main window id>   the notice is up (X window ids)
//   none <ms> <error lines> <other windows>   nothing to show (and how many windows besides
//                                             the main one are visible: message boxes)
// <ms> counts from the start of the window's construction; <error lines> is how many lines of
// the "error" level the window's console holds. After "shown" it stays until its standard input
// closes, so that the test can photograph the notice; after "none" it ends at once.
//
// usage: update_notice_probe <manifest url> <certificate authority PEM file>
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/update_dialog.h"
#include "ui/widgets/console.h"
#include "window_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextBlock>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

// Console lines written in the "error" level's colour.
int error_lines(const cadrilumen::ui::LogConsole& console) {
  const QColor error(cadrilumen::theme::DANGER);
  int count = 0;
  for (QTextBlock block = console.text_area()->document()->begin(); block.isValid();
       block = block.next()) {
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      if (fragment.fragment().charFormat().foreground().color() == error) {
        ++count;
        break;
      }
    }
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: update_notice_probe <manifest url> <ca.pem>\n");
    return 2;
  }
  QFile ca(QString::fromLocal8Bit(argv[2]));
  if (!ca.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  cadrilumen::theme::apply(app);

  std::unique_ptr<cadrilumen::ui::MainWindow> window;
  QElapsedTimer clock;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  input.setEnabled(false);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[64];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
      app.quit();
    }
  });

  cadrilumen::ui::set_startup_check(cadrilumen::ui::StartupCheck{
      {QString::fromLocal8Bit(argv[1]), ca.readAll()}, [&](cadrilumen::ui::UpdateDialog* shown) {
        const qint64 ms = clock.elapsed();
        const int errors = error_lines(*cadrilumen::test::probe(*window).console());
        if (shown != nullptr) {
          std::printf("shown %lld %llu %d %llu\n", static_cast<long long>(ms),
                      static_cast<unsigned long long>(shown->winId()), errors,
                      static_cast<unsigned long long>(window->winId()));
          input.setEnabled(true);
        } else {
          int others = 0;
          for (const QWidget* top : QApplication::topLevelWidgets()) {
            others += top->isVisible() && top != window.get() ? 1 : 0;
          }
          std::printf("none %lld %d %d\n", static_cast<long long>(ms), errors, others);
          app.quit();
        }
        std::fflush(stdout);
      }});

  clock.start();
  window = std::make_unique<cadrilumen::ui::MainWindow>();
  window->show();
  const int status = app.exec();
  window.reset();
  return status;
}
