// The whole main window, placed on the display it is started on as window start places it, for
// the tests of small and scaled screens. It answers commands read line by line on its standard
// input; every rectangle is in device pixels, relative to the window unless said otherwise:
//   parts   window <id> <device pixel ratio> <x y w h on the screen>
//           screen <x y w h: the screen's free area>
//           part <name> <x y w h>   for the shell's fixed parts (see PARTS below)
//           row <section id> <x y>  the centre of the section's navigation row
//           end
//   last    last <visible section id> <inside 0|1> <x y w h> <name>
//           the lowest control of the visible section, and whether it lies inside the
//           section panel's viewport
// It ends when its standard input closes.
//
// usage: screen_fit_probe
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/widgets/console.h"
#include "ui/widgets/sidebar.h"
#include "window_probe.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

using cadrilumen::ui::MainWindow;

QRect device(const QRect& logical, qreal ratio) {
  return QRectF(logical.x() * ratio, logical.y() * ratio, logical.width() * ratio,
                logical.height() * ratio)
      .toAlignedRect();
}

QRect in_window(const MainWindow& window, const QWidget& widget) {
  return device(QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size()),
                window.devicePixelRatioF());
}

void print_rect(const char* head, const std::string& name, const QRect& r) {
  std::printf("%s %s %d %d %d %d\n", head, name.c_str(), r.x(), r.y(), r.width(), r.height());
}

void print_parts(const MainWindow& window) {
  const qreal ratio = window.devicePixelRatioF();
  const QRect frame = device(window.geometry(), ratio);
  std::printf("window %llu %.4f %d %d %d %d\n", static_cast<unsigned long long>(window.winId()),
              ratio, frame.x(), frame.y(), frame.width(), frame.height());
  const QRect area = device(window.screen()->availableGeometry(), ratio);
  std::printf("screen %d %d %d %d\n", area.x(), area.y(), area.width(), area.height());
  const std::pair<const char*, const QWidget*> parts[] = {
      {"start", cadrilumen::test::probe(window).btn_start()},
      {"pause", cadrilumen::test::probe(window).btn_pause()},
      {"cancel", cadrilumen::test::probe(window).btn_cancel()},
      {"status", cadrilumen::test::probe(window).progress()->status_label()},
      {"progress", cadrilumen::test::probe(window).progress()},
      {"toggle", cadrilumen::test::probe(window).console_toggle()},
      {"console", cadrilumen::test::probe(window).console()},
      {"preview_view", cadrilumen::test::probe(window).work_scroll()->viewport()},
      {"sections_view", cadrilumen::test::probe(window).section_panel()->viewport()},
      {"title", cadrilumen::test::probe(window).titulo_secao()},
      {"sidebar", cadrilumen::test::probe(window).sidebar()},
  };
  for (const auto& [name, widget] : parts) {
    if (widget->isVisible()) {
      print_rect("part", name, in_window(window, *widget));
    }
  }
  for (const auto& [id, frame_widget] : cadrilumen::test::probe(window).secoes()) {
    const QRect row = in_window(window, *cadrilumen::test::probe(window).sidebar()->row(id));
    std::printf("row %s %d %d\n", id.toStdString().c_str(), row.center().x(), row.center().y());
  }
  std::printf("end\n");
}

// The lowest control (a widget that takes the keyboard focus) of the visible section.
void print_last(const MainWindow& window) {
  for (const auto& [id, frame] : cadrilumen::test::probe(window).secoes()) {
    if (!frame->isVisible()) {
      continue;
    }
    const QWidget* viewport = cadrilumen::test::probe(window).section_panel()->viewport();
    const QWidget* lowest = nullptr;
    QRect lowest_rect;
    for (const QWidget* child : frame->findChildren<QWidget*>()) {
      if (!child->isVisibleTo(frame) || (child->focusPolicy() & Qt::TabFocus) == 0) {
        continue;
      }
      const QRect at(child->mapTo(viewport, QPoint(0, 0)), child->size());
      if (lowest == nullptr || at.bottom() > lowest_rect.bottom()) {
        lowest = child;
        lowest_rect = at;
      }
    }
    if (lowest == nullptr) {
      std::printf("last %s 0 0 0 0 0 none\n", id.toStdString().c_str());
      return;
    }
    const bool inside = viewport->rect().contains(lowest_rect);
    const QString name =
        lowest->accessibleName().isEmpty() ? lowest->objectName() : lowest->accessibleName();
    const QRect shown =
        in_window(window, *lowest);  // where it is drawn, for the test's screenshots
    std::printf("last %s %d %d %d %d %d %s\n", id.toStdString().c_str(), inside ? 1 : 0, shown.x(),
                shown.y(), shown.width(), shown.height(),
                QString(name).replace(QLatin1Char(' '), QLatin1Char('_')).toStdString().c_str());
    return;
  }
  std::printf("last none 0 0 0 0 0 none\n");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  cadrilumen::theme::apply(app);
  MainWindow window;
  window._fit_to_screen();
  window.show();

  // Standard input is read by a thread of its own, as Windows' event loop cannot watch a pipe;
  // each command is answered on the window's thread. The parent closes the input to end the
  // probe, so the thread is done when the event loop is.
  std::thread reader([&window, &app] {
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
      const std::string command(line, std::strcspn(line, "\r\n"));
      QMetaObject::invokeMethod(&window, [&window, command] {
        if (command == "parts") {
          print_parts(window);
        } else if (command == "last") {
          print_last(window);
        }
        std::fflush(stdout);
      });
    }
    QMetaObject::invokeMethod(
        &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  const int status = app.exec();
  reader.join();
  return status;
}
