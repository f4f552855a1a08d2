/*
 * Checks the enlarged preview as a top-level window: where it opens, what size it takes, what its
 * canvas and information line show, and how it goes away. Placement and size are computed by free
 * functions, so those tests feed in plain rectangles without showing a window. The other tests
 * open a real window through the fixture, push state into it with one sync call, then read back
 * the line, the canvas rectangle and the composed picture. Drags reported by the canvas are
 * collected in the fixture, which lets a test tell user input from programmatic updates.
 */
#include "ui/widgets/preview_window.h"

#include "fixtures.h"
#include "pixels.h"
#include "screenshot.h"
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using namespace Qt::StringLiterals;

using namespace cadrilumen;
using namespace cadrilumen::ui;
using cadrilumen::test::count_colour;

namespace {

// Lies inside a 1080 x 1920 template with room on each side: the right edge is 90 + 900 = 990, so
// a drag can still move it 90 px right.
const Rect WINDOW{90, 340, 900, 1240};

class PreviewWindowTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so no test goes on without its
  // temporary directory.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    frame = fixtures::make_frame_png(dir.filePath(QStringLiteral("frame.png")));
    still = fixtures::make_picture(dir.filePath(QStringLiteral("still.png")), 640, 1138,
                                   QColor(20, 200, 40));
  }

  // The caller disposes of the window, by deleting it or by closing it; the QPointer turns null
  // once it is gone. The window is the context object of both connections, so they end with it,
  // while the lambdas write into the fixture, which must outlive it. The exposure check is an
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  QPointer<PreviewWindow> open(QWidget* owner = nullptr) {
    QPointer<PreviewWindow> window = new PreviewWindow(owner);
    QObject::connect(window->canvas, &PreviewCanvas::rectDragged, window,
                     [this](const Rect& r) { rects.push_back(r); });
    QObject::connect(window->canvas, &PreviewCanvas::watermarkDragged, window,
                     [this](double fx, double fy) { marks.emplace_back(fx, fy); });
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.data()));
    return window;
  }

  QTemporaryDir dir;
  QString frame;
  QString still;
  std::vector<Rect> rects;
  std::vector<std::pair<double, double>> marks;
};

}  // namespace

// x is the owner's left + its width - the window's width - 40, and y its top + 20, each raised to
// 0 when negative. First case: 100 + 1400 - 760 - 40 = 700 and 50 + 20 = 70. Second: 500 - 760 -
// 40 = -300 becomes 0. Third: x is 100, while y = -80 becomes 0.
TEST(PreviewWindowPlacement, RightEdge40InsideTopBelowNeverNegative) {
  struct Case {
    QRect owner;
    int width;
    QPoint expected;
  };
  for (const Case& c :
       {Case{{100, 50, 1400, 900}, 760, {700, 70}}, Case{{0, 0, 500, 800}, 760, {0, 20}},
        Case{{-300, -100, 1200, 900}, 760, {100, 0}}}) {
    EXPECT_EQ(preview_window_position(c.owner, c.width), c.expected)
        << c.owner.x() << "," << c.owner.y();
  }
}

// 760 x 1000 where the screen has room for it and its frame, else smaller in the same shape.
TEST(PreviewWindowSize, ItsSizeWhereItFitsElseTheSameShapeWithinTheScreen) {
  struct Case {
    QRect available;
    QSize expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1160}, {760, 1000}},
      {{1920, 0, 2560, 1400}, {760, 1000}},
      // 1920 x 1080 less a 40 px taskbar: 1000 px and the title bar do not fit
      {{0, 0, 1920, 1040}, {744, 980}},
      {{0, 0, 1366, 728}, {507, 668}},
      {{0, 0, 1280, 680}, {471, 620}},
      // 1920 x 1080 at 150 %: 1280 x 720 device-independent, less the taskbar
      {{0, 0, 1280, 688}, {477, 628}},
  };
  // 60 px of the available height stay free for the window's frame. At 1040 the height is 980 and
  // the width 980 x 0.76 = 744.8, cut to 744; at 1160 there would be 1100, so the full 1000 is
  // kept.
  for (const Case& c : cases) {
    const QSize size = preview_window_size(c.available);
    EXPECT_EQ(size, c.expected) << c.available.width() << "x" << c.available.height();
    EXPECT_LE(size.height() + 60, c.available.height());
  }
}

TEST_F(PreviewWindowTest, OpensAtItsSizeOverTheOwnersRightSide) {
  QWidget owner;
  owner.setGeometry(0, 0, 500, 800);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  QPointer<PreviewWindow> window = open(&owner);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Preview ampliado"));
  // The test screen has no room for 760 x 1000.
  const QRect area = owner.screen()->availableGeometry();
  EXPECT_EQ(window->size(), preview_window_size(area));
  // The minimum is bounded by the opening size, otherwise on a small screen it would force the
  // window larger than the size chosen to fit.
  EXPECT_EQ(window->minimumSize(), QSize(420, 620).boundedTo(window->size()));
  EXPECT_EQ(window->pos().x(), 0);  // 500 - width - 40 is negative
  // An upper limit rather than an exact value: the window may sit higher than 20 px below the
  // owner's top so that its bottom edge stays on the screen.
  EXPECT_LE(window->pos().y(), owner.frameGeometry().y() + 20);
  EXPECT_LE(window->frameGeometry().bottom(), area.bottom());
  EXPECT_TRUE(window->info().isEmpty());
  delete window;
}

TEST_F(PreviewWindowTest, SyncFillsTheCanvasAndTheInformationLine) {
  QPointer<PreviewWindow> window = open();
  // Without a template the canvas draws its illustration; the line still tells size and place.
  window->sync(std::nullopt, {1080, 1920}, WINDOW, still, false, std::nullopt);
  EXPECT_EQ(window->info(),
            QStringLiteral("1080×1920 px  ·  vídeo em 900×1240 a partir de (90, 340)"));
  EXPECT_GT(count_colour(window->canvas->canvas->picture(), theme::BORDER_2), 500);

  const Rect moved{100, 200, 800, 1000};
  window->sync(frame, {1080, 1920}, moved, still, true, std::nullopt);
  EXPECT_EQ(window->canvas->rect(), moved);
  EXPECT_EQ(window->info(),
            QStringLiteral("1080×1920 px  ·  vídeo em 800×1000 a partir de (100, 200)"));
  EXPECT_EQ(count_colour(window->canvas->canvas->picture(), theme::BORDER_2), 0);
  // Both syncs changed the rectangle, yet neither was reported as a drag.
  EXPECT_TRUE(rects.empty());

  // Neither a mirrored rectangle nor a drag in this window changes the line.
  const QString line = window->info();
  window->canvas->set_rect(WINDOW);
  PreviewSurface* surface = window->canvas->canvas;
  const QImage shown = surface->picture();
  // The rectangle's middle, wherever the picture sits: the still's green shows there.
  QPoint middle;
  // Scans from the top left in steps of 4 px for the still's colour. The first hit is near the
  // rectangle's top-left corner, and 20 px further in both ways lands inside it, far from the
  // resize handle at the bottom right. The found point is at least (20, 20), so isNull can serve
  // as the "not found" mark.
  for (int y = 0; y < shown.height() && middle.isNull(); y += 4) {
    for (int x = 0; x < shown.width(); x += 4) {
      if (shown.pixelColor(x, y).rgb() == QColor(20, 200, 40).rgb()) {
        middle = QPoint(x + 20, y + 20);
        break;
      }
    }
  }
  ASSERT_FALSE(middle.isNull());
  QTest::mousePress(surface, Qt::LeftButton, {}, middle);
  QTest::mouseMove(surface, middle + QPoint(30, 0));
  QTest::mouseRelease(surface, Qt::LeftButton, {}, middle + QPoint(30, 0));
  // One motion step gives one report; the press and the release add none.
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_GT(rects.back().x, WINDOW.x);
  EXPECT_EQ(window->info(), line);
  delete window;
}

// Composed in the background, the line changes with the picture it describes, not before.
TEST_F(PreviewWindowTest, InTheBackgroundTheLineWaitsForItsPicture) {
  QPointer<PreviewWindow> window = open();
  window->canvas->compose_in_background();
  window->sync(frame, {1080, 1920}, WINDOW, still, false, std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->canvas->settled(); }, 10000));
  const QString first = window->info();
  const QImage first_picture = window->canvas->canvas->picture();
  window->sync(frame, {1080, 1920}, Rect{100, 200, 800, 1000}, still, false, std::nullopt);
  // Read straight after the sync, with no event processing in between, so the line and the picture
  // must both still be the earlier ones. The wait below then lets the new pair arrive.
  EXPECT_EQ(window->info(), first);
  EXPECT_EQ(window->canvas->canvas->picture(), first_picture);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->canvas->settled(); }, 10000));
  EXPECT_EQ(window->info(),
            QStringLiteral("1080×1920 px  ·  vídeo em 800×1000 a partir de (100, 200)"));
  EXPECT_NE(window->canvas->canvas->picture(), first_picture);
  delete window;
}

TEST_F(PreviewWindowTest, ResizingRecomposesAtTheNewSize) {
  QPointer<PreviewWindow> window = open();
  window->sync(frame, {1080, 1920}, WINDOW, still, false, std::nullopt);
  PreviewSurface* surface = window->canvas->canvas;
  const QSize before = surface->picture().size();
  window->resize(500, 700);
  // Waits for the layout to pass the new window size down to the surface. Comparing with the
  // picture's size works because at scale 1 picture and surface have equal sizes.
  EXPECT_TRUE(QTest::qWaitFor([&] { return surface->size() != before; }));
  EXPECT_EQ(surface->picture().size(), surface->size());
  EXPECT_LT(surface->picture().width(), before.width());
  delete window;
}

TEST_F(PreviewWindowTest, FecharClosesAndDestroysTheWindow) {
  // Closing destroys the window, so each way of pressing the button needs a fresh one.
  for (const bool accessible : {false, true}) {
    QPointer<PreviewWindow> window = open();
    QPushButton* button = nullptr;
    for (QPushButton* candidate : window->findChildren<QPushButton*>()) {
      if (candidate->text() == QStringLiteral("Fechar")) {
        button = candidate;
      }
    }
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->size(), QSize(86, 26));
    if (accessible) {
      // Found through the accessible tree by role and name, pressed through its action.
      QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window.data());
      QAccessibleInterface* found = nullptr;
      for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (child->role() == QAccessible::Button && child->text(QAccessible::Name) == u"Fechar"_s) {
          found = child;
        }
      }
      ASSERT_NE(found, nullptr);
      found->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    } else {
      QTest::mouseClick(button, Qt::LeftButton);
    }
    // The deletion may come only once events are processed, hence the wait for the QPointer to
    // clear; there is no delete here, unlike in the other tests.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
  }
}

TEST_F(PreviewWindowTest, Screenshot) {
  test::use_dark_theme();
  QPointer<PreviewWindow> window = open();
  window->sync(frame, {1080, 1920}, WINDOW, still, false, std::nullopt);
  EXPECT_FALSE(test::save_screenshot(*window, QStringLiteral("preview_window")).isEmpty());
  delete window;
}
