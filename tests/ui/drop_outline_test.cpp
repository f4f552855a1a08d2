// Files dragged over the window: the outline shows while the window would take them (the drag
// goes through the window's platform window, as a drag from the file manager does), never for
// what it refuses, and a drop shows the videos section with the list just loaded.
#include "ui/drop_outline.h"

#include "screenshot.h"
#include "section_controls.h"
#include "ui/main_window.h"
#include "ui/widgets/preview.h"
#include "ui/widgets/sidebar.h"
#include "ui/widgets/videolist.h"
#include "window_checks.h"
#include "window_probe.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QScrollArea>
#include <QUrl>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace cadrilumen::ui {
namespace {

class DropOutlineTest : public test::WindowFixture<MainWindow> {
 public:
  MainWindow& open() {
    window_ = test::shown_window();
    return *window_;
  }

  // The drag events the platform window gets from a drag at `at` (window coordinates).
  static void enter(MainWindow& w, const QMimeData& data, QPoint at) {
    QDragEnterEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.windowHandle(), &event);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.windowHandle(), &move);
  }
  static void move(MainWindow& w, const QMimeData& data, QPoint at) {
    QDragMoveEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.windowHandle(), &event);
  }
  static void leave(MainWindow& w) {
    QDragLeaveEvent event;
    QApplication::sendEvent(w.windowHandle(), &event);
  }
  static void drop(MainWindow& w, const QMimeData& data, QPoint at) {
    QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.windowHandle(), &event);
  }
};

TEST_F(DropOutlineTest, ShownWhileTheWindowWouldTakeTheFilesAndTheDropShowsTheVideos) {
  MainWindow& w = open();
  const QString folder = path(QStringLiteral("soltos"));
  QDir().mkpath(folder);
  for (const char* name : {"a.mp4", "b.mov"}) {
    QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  test::probe(w).sidebar()->select(QStringLiteral("saida"));
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(folder)});
  const QPoint over_preview = test::probe(w).preview()->mapTo(
      &w, QPoint(test::probe(w).preview()->width() / 2, test::probe(w).preview()->height() / 2));
  const QPoint over_section = test::probe(w).section_panel()->mapTo(&w, QPoint(40, 60));

  enter(w, files, over_preview);
  ASSERT_TRUE(test::probe(w).drop_outline()->showing());
  EXPECT_EQ(test::probe(w).drop_outline()->geometry(), w.rect());
  test::save_screenshot(w, QStringLiteral("drop_outline"), 0);
  // The outline covers the window yet the drag still reaches the widgets below it.
  move(w, files, over_section);
  EXPECT_TRUE(test::probe(w).drop_outline()->showing());
  leave(w);
  EXPECT_FALSE(test::probe(w).drop_outline()->showing());

  // What the window refuses gets no outline: a remote address.
  QMimeData remote;
  remote.setUrls({QUrl(QStringLiteral("https://example.com/a.mp4"))});
  enter(w, remote, over_preview);
  EXPECT_FALSE(test::probe(w).drop_outline()->showing());
  leave(w);

  enter(w, files, over_preview);
  ASSERT_TRUE(test::probe(w).drop_outline()->showing());
  drop(w, files, over_preview);
  EXPECT_FALSE(test::probe(w).drop_outline()->showing());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return test::videos_controls(w).list->videos().size() == 2; }, 10000));
  EXPECT_EQ(test::probe(w).sidebar()->active().value_or(QString()), QStringLiteral("videos"));
  EXPECT_EQ(test::probe(w).titulo_secao()->text(), QStringLiteral("Vídeos"));
  EXPECT_TRUE(test::videos_controls(w).list->isVisibleTo(&w));
}

}  // namespace
}  // namespace cadrilumen::ui
