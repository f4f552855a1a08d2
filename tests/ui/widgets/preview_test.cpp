#include "ui/widgets/preview.h"

#include "fixtures.h"
#include "pixels.h"
#include "screenshot.h"
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

using namespace cadrilumen;
using namespace cadrilumen::ui;
using cadrilumen::test::count_colour;

namespace {

const QColor FRAME_RED(200, 30, 60);
const QColor STILL_GREEN(20, 200, 40);
const Rect WINDOW{90, 340, 900, 1240};

// The texts of the canvas' labels: its title and its hint.
QStringList label_texts(const QWidget& widget) {
  QStringList texts;
  for (const QLabel* label : widget.findChildren<QLabel*>()) {
    texts << label->text();
  }
  return texts;
}

// A canvas whose surface is 540 x 960: a 1080 x 1920 template shows at scale 0.5 with its
// top-left corner at the surface's, so screen point = template point / 2.
class PreviewCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    frame = fixtures::make_frame_png(dir.filePath(QStringLiteral("frame.png")));
    still =
        fixtures::make_picture(dir.filePath(QStringLiteral("still.png")), 640, 1138, STILL_GREEN);
    mark = fixtures::make_picture(dir.filePath(QStringLiteral("mark.png")), 400, 120, Qt::white);
  }

  // A shown canvas whose drags are recorded in `rects` and `marks`; its surface is 540 x 960
  // unless `surface` says.
  std::unique_ptr<PreviewCanvas> make(
      PreviewCanvas::Clock clock = {}, QSize surface = {540, 960},
      PreviewCanvas::Expand expand = PreviewCanvas::Expand::Hidden) {
    auto canvas = std::make_unique<PreviewCanvas>(nullptr, expand, std::move(clock));
    QObject::connect(canvas.get(), &PreviewCanvas::rectDragged, canvas.get(),
                     [this](const Rect& r) { rects.push_back(r); });
    QObject::connect(canvas.get(), &PreviewCanvas::watermarkDragged, canvas.get(),
                     [this](double fx, double fy) { marks.emplace_back(fx, fy); });
    canvas->canvas->setFixedSize(surface);
    canvas->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    EXPECT_EQ(canvas->canvas->size(), surface);
    return canvas;
  }

  // A watermark centred on the template's point (x, y).
  WatermarkDescription mark_at(double x, double y) const {
    return WatermarkDescription{
        .image = mark, .manual = true, .manual_x = x / 1080, .manual_y = y / 1920, .opacity = 1.0};
  }

  QTemporaryDir dir;
  QString frame;
  QString still;
  QString mark;
  std::vector<Rect> rects;
  std::vector<std::pair<double, double>> marks;
};

void drag(QWidget* surface, QPoint from, QPoint to) {
  QTest::mousePress(surface, Qt::LeftButton, {}, from);
  QTest::mouseMove(surface, (from + to) / 2);
  QTest::mouseMove(surface, to);
  QTest::mouseRelease(surface, Qt::LeftButton, {}, to);
}

}  // namespace

TEST_F(PreviewCanvasTest, DragsMoveAndResizeWithinTheTemplate) {
  struct Case {
    const char* name;
    Rect start;
    QPoint press;  // screen pixels, template / 2
    QPoint to;
    Rect expected;
    std::size_t calls = 2;  // one per motion step
  };
  const Case cases[] = {
      {"move far right stops at 180", WINDOW, {270, 480}, {770, 480}, {180, 340, 900, 1240}},
      {"move far left and up stops at 0", WINDOW, {270, 480}, {-200, -400}, {0, 0, 900, 1240}},
      {"move by a step", WINDOW, {270, 480}, {280, 470}, {110, 320, 900, 1240}},
      {"wider than the template is pinned at 0",
       {0, 100, 1200, 500},
       {300, 100},
       {400, 100},
       {0, 100, 1200, 500}},
      {"resize below the minimum gives 40", WINDOW, {495, 790}, {1, 1}, {90, 340, 40, 40}},
      {"resize stops at the template's edge",
       WINDOW,
       {495, 790},
       {900, 1500},
       {90, 340, 990, 1580}},
      {"near the edge the minimum passes it",
       {1060, 340, 20, 100},
       {540, 220},
       {560, 230},
       {1060, 340, 40, 120}},
      {"10 px outside the corner resizes", WINDOW, {505, 800}, {525, 820}, {90, 340, 940, 1280}},
      {"10 px inside the corner resizes", WINDOW, {485, 780}, {505, 800}, {90, 340, 940, 1280}},
      {"a press outside everything does nothing", WINDOW, {20, 20}, {200, 200}, WINDOW, 0},
  };
  auto canvas = make();
  canvas->set_template(frame, {1080, 1920});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas->set_rect(c.start);
    rects.clear();
    drag(canvas->canvas, c.press, c.to);
    EXPECT_EQ(canvas->rect(), c.expected);
    ASSERT_EQ(rects.size(), c.calls);
    if (c.calls > 0) {
      EXPECT_EQ(rects.back(), c.expected);
    }
  }
}

TEST_F(PreviewCanvasTest, DeltasAreRoundedHalvesToEvenFromThePress) {
  // At scale 0.4 one screen pixel is 2.5 template pixels: 2.5 -> 2, 7.5 -> 8, 12.5 -> 12.
  auto canvas = make({}, {432, 768});
  canvas->set_template(frame, {1080, 1920});
  rects.clear();
  QTest::mousePress(canvas->canvas, Qt::LeftButton, {}, {150, 300});
  for (int x = 151; x <= 160; ++x) {
    QTest::mouseMove(canvas->canvas, {x, 300});
  }
  QTest::mouseRelease(canvas->canvas, Qt::LeftButton, {}, {160, 300});
  std::vector<int> xs;
  for (const Rect& r : rects) {
    xs.push_back(r.x);
  }
  // Each step from the press, so no rounding is carried from step to step.
  EXPECT_EQ(xs, (std::vector<int>{92, 95, 98, 100, 102, 105, 108, 110, 112, 115}));
}

TEST_F(PreviewCanvasTest, WatermarkDragGivesClampedFractionsOfTheTemplate) {
  auto canvas = make();
  canvas->set_template(frame, {1080, 1920});
  // The mark's box covers the rectangle's corner and its handle: the mark wins.
  canvas->set_watermark(mark_at(990, 1580));
  struct Case {
    QPoint to;
    double fx;
    double fy;
  };
  for (const Case& c : {Case{{270, 480}, 0.5, 0.5}, Case{{-40, 300}, 0.0, 600.0 / 1920},
                        Case{{108, 1200}, 216.0 / 1080, 1.0}, Case{{900, -5}, 1.0, 0.0}}) {
    marks.clear();
    rects.clear();
    drag(canvas->canvas, {495, 790}, c.to);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_DOUBLE_EQ(marks.back().first, c.fx);
    EXPECT_DOUBLE_EQ(marks.back().second, c.fy);
    EXPECT_TRUE(rects.empty());
    EXPECT_EQ(canvas->rect(), WINDOW);
  }
}

TEST_F(PreviewCanvasTest, SettersNeverCallBack) {
  auto canvas = make();
  canvas->set_template(frame, {1080, 1920});
  canvas->set_rect({10, 20, 300, 400});
  canvas->set_sample_frame(still);
  canvas->set_sample_frame(still, true);
  canvas->set_watermark(mark_at(500, 500));
  canvas->set_cut_window(true);
  canvas->redraw();
  EXPECT_TRUE(rects.empty());
  EXPECT_TRUE(marks.empty());
  EXPECT_EQ(canvas->rect(), (Rect{10, 20, 300, 400}));
}

// The one-call forms compose once what the setters compose one by one; whatever was shown
// before (another rectangle, cut, mark or frame) leaves no trace.
TEST_F(PreviewCanvasTest, OneCallShowsWhatTheSettersShow) {
  struct Case {
    Rect rect;
    bool cut;
    std::optional<WatermarkDescription> watermark;
    std::optional<QString> frame;
  };
  const std::vector<Case> cases = {
      {{90, 340, 900, 1240}, false, std::nullopt, still},
      {{10, 20, 300, 400}, true, mark_at(540, 200), still},
      {{200, 100, 600, 800}, false, mark_at(100, 1800), std::nullopt},
      {{0, 0, 1080, 1920}, true, std::nullopt, std::nullopt},
  };
  auto by_setters = make();
  auto by_all = make();
  auto by_layout = make();
  // Different starting states, so a field the one call forgets shows in the picture.
  by_all->set_all(frame, {1080, 1920}, still, {300, 300, 100, 100}, true, mark_at(900, 900));
  by_layout->set_template(frame, {1080, 1920});
  by_layout->set_layout({300, 300, 100, 100}, true, mark_at(900, 900));
  for (const Case& c : cases) {
    by_setters->set_template(frame, {1080, 1920});
    by_setters->set_sample_frame(c.frame);
    by_setters->set_cut_window(c.cut);
    by_setters->set_watermark(c.watermark);
    by_setters->set_rect(c.rect);
    by_all->set_all(frame, {1080, 1920}, c.frame, c.rect, c.cut, c.watermark);
    by_layout->set_sample_frame(c.frame);
    by_layout->set_layout(c.rect, c.cut, c.watermark);
    const QImage expected = by_setters->canvas->picture();
    EXPECT_EQ(by_all->canvas->picture(), expected) << c.rect.x << "," << c.rect.y;
    EXPECT_EQ(by_layout->canvas->picture(), expected) << c.rect.x << "," << c.rect.y;
    EXPECT_EQ(by_all->rect(), c.rect);
    EXPECT_EQ(by_layout->rect(), c.rect);
    EXPECT_EQ(label_texts(*by_all), label_texts(*by_setters));
  }
  // Back to no frame at all: the illustration.
  by_setters->set_template(std::nullopt, {1080, 1920});
  by_all->set_all(std::nullopt, {1080, 1920}, still, cases[0].rect, false, std::nullopt);
  EXPECT_EQ(by_all->canvas->picture(), by_setters->canvas->picture());
  EXPECT_TRUE(rects.empty());
  EXPECT_TRUE(marks.empty());
}

TEST_F(PreviewCanvasTest, DrawsTheCompositionTheRectangleTheHandleAndTheMarkBox) {
  auto canvas = make();
  canvas->set_template(frame, {1080, 1920});
  canvas->set_sample_frame(still);
  canvas->set_watermark(mark_at(540, 200));
  const QImage& shown = canvas->canvas->picture();
  ASSERT_EQ(shown.size(), QSize(540, 960));
  EXPECT_EQ(shown.pixelColor(10, 10).rgb(), FRAME_RED.rgb());
  EXPECT_EQ(shown.pixelColor(270, 480).rgb(), STILL_GREEN.rgb());
  // The handle: a 14 px square inside the corner at (495, 790).
  EXPECT_EQ(count_colour(shown, theme::ACCENT_2, QRect(482, 777, 12, 12)), 144);
  // The dashed outline: both colours along the top edge.
  const int dashes = count_colour(shown, theme::ACCENT_2, QRect(60, 170, 400, 1));
  EXPECT_GT(dashes, 200);
  EXPECT_LT(dashes, 300);
  // The mark: 400 x 120 at 1080 wide is watermark_width(540) at scale 0.5, centred on (270, 100).
  EXPECT_GT(count_colour(shown, theme::SUCCESS, QRect(0, 60, 540, 80)), 200);
  EXPECT_TRUE(label_texts(*canvas).contains(
      QStringLiteral("900×1240 px em (90, 340)  ·  arraste para mover, use o canto para "
                     "redimensionar")));
}

TEST_F(PreviewCanvasTest, WithoutATemplateTheIllustrationIsDrawnAndInputIgnored) {
  auto canvas = make();
  const QImage& shown = canvas->canvas->picture();
  // 540 x 960: 9:16 of 908 is 510, too wide, so 488 x 867 from (26, 46); the video area from
  // (65, 236) to (474, 670); the line below at y = 929.
  EXPECT_GT(count_colour(shown, theme::BORDER_2, QRect(26, 45, 488, 3)), 200);
  EXPECT_GT(count_colour(shown, theme::ACCENT_2, QRect(65, 236, 409, 1)), 120);
  EXPECT_EQ(count_colour(shown, theme::ACCENT_2, QRect(65, 230, 409, 5)), 0);
  EXPECT_GT(count_colour(shown, theme::ACCENT_2, QRect(100, 430, 340, 45)), 20);  // the text
  EXPECT_GT(count_colour(shown, theme::TEXT_3, QRect(0, 910, 540, 40)), 20);
  const Qt::CursorShape before = canvas->canvas->cursor().shape();
  QTest::mouseMove(canvas->canvas, {270, 480});
  EXPECT_EQ(canvas->canvas->cursor().shape(), before);
  drag(canvas->canvas, {270, 480}, {400, 600});
  EXPECT_TRUE(rects.empty());
  EXPECT_EQ(canvas->rect(), WINDOW);
}

// On a short surface the video area is narrower than the line of text: the text goes on two
// lines inside it instead of crossing its outline.
TEST_F(PreviewCanvasTest, TheIllustrationsTextStaysInsideTheVideoArea) {
  auto canvas = make({}, {698, 326});
  const QImage& shown = canvas->canvas->picture();
  // 9:16 of 274 is 154 x 274 from (272, 26); the video area from (284, 86) to (413, 163).
  EXPECT_GT(count_colour(shown, theme::ACCENT_2, QRect(284, 86, 129, 1)), 50);
  EXPECT_GT(count_colour(shown, theme::ACCENT_2, QRect(286, 88, 126, 74)), 20);  // the text
  EXPECT_EQ(count_colour(shown, theme::ACCENT_2, QRect(0, 80, 283, 90)), 0);
  EXPECT_EQ(count_colour(shown, theme::ACCENT_2, QRect(415, 80, 283, 90)), 0);
}

TEST_F(PreviewCanvasTest, DeletedTemplateShowsTheIllustrationButDragsUseTheLastTransform) {
  auto canvas = make();
  canvas->set_template(frame, {1080, 1920});
  ASSERT_TRUE(QFile::remove(frame));
  canvas->redraw();
  EXPECT_GT(count_colour(canvas->canvas->picture(), theme::BORDER_2, QRect(26, 45, 488, 3)), 200);
  drag(canvas->canvas, {495, 790}, {505, 800});
  EXPECT_EQ(canvas->rect(), (Rect{90, 340, 920, 1260}));
}

TEST_F(PreviewCanvasTest, UnreadableTemplateShowsTheErrorAndKeepsTheHint) {
  auto canvas = make();
  canvas->set_template(frame, {1080, 1920});
  const QStringList before = label_texts(*canvas);
  const QString junk = dir.filePath(QStringLiteral("junk.png"));
  QFile file(junk);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a picture");
  file.close();
  canvas->set_template(junk, {1080, 1920});
  canvas->set_rect({0, 0, 100, 100});
  const QImage& shown = canvas->canvas->picture();
  EXPECT_GT(count_colour(shown, theme::DANGER, QRect(0, 440, 540, 80)), 20);
  EXPECT_EQ(count_colour(shown, theme::ACCENT_2), 0);
  EXPECT_EQ(label_texts(*canvas), before);
  // The transform of the last composition still serves a drag.
  drag(canvas->canvas, {25, 25}, {35, 25});
  EXPECT_EQ(canvas->rect(), (Rect{20, 0, 100, 100}));
}

TEST_F(PreviewCanvasTest, SurfaceUnderTwentyPixelsDrawsNothing) {
  for (const QSize size : {QSize(19, 300), QSize(300, 19)}) {
    for (const bool with_template : {false, true}) {
      auto canvas = make({}, size);
      if (with_template) {
        canvas->set_template(frame, {1080, 1920});
      }
      const QImage& shown = canvas->canvas->picture();
      EXPECT_EQ(count_colour(shown, theme::BG), size.width() * size.height())
          << size.width() << "x" << size.height() << " template " << with_template;
    }
  }
}

TEST_F(PreviewCanvasTest, PointerShapeFollowsTheHitZones) {
  auto canvas = make();
  canvas->set_template(frame, {1080, 1920});
  canvas->set_watermark(mark_at(540, 200));
  struct Case {
    QPoint at;
    Qt::CursorShape shape;
  };
  for (const Case& c :
       {Case{{270, 100}, Qt::PointingHandCursor}, Case{{505, 800}, Qt::SizeFDiagCursor},
        Case{{270, 480}, Qt::SizeAllCursor}, Case{{20, 20}, Qt::ArrowCursor}}) {
    QTest::mouseMove(canvas->canvas, c.at);
    EXPECT_EQ(canvas->canvas->cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
  }
}

TEST_F(PreviewCanvasTest, LiveFramesKeepToTheBudget) {
  const QString other =
      fixtures::make_picture(dir.filePath(QStringLiteral("other.png")), 640, 1138, Qt::blue);
  // The clock is read before and after each drawn frame, once for a dropped one.
  std::deque<double> readings{0.0, 0.05, 0.15, 0.25, 0.26};
  auto canvas = make([&] {
    const double now = readings.front();
    readings.pop_front();
    return now;
  });
  canvas->set_template(frame, {1080, 1920});
  const auto shown = [&] { return canvas->canvas->picture().pixelColor(270, 480).rgb(); };

  canvas->set_sample_frame(still, true);  // the first: drawn, took 50 ms
  EXPECT_EQ(shown(), STILL_GREEN.rgb());
  canvas->set_sample_frame(other, true);  // 100 ms after it ended: dropped
  EXPECT_EQ(shown(), STILL_GREEN.rgb());
  canvas->set_sample_frame(other, true);  // 200 ms after it ended: drawn
  EXPECT_EQ(shown(), QColor(Qt::blue).rgb());
  EXPECT_TRUE(readings.empty());
  // A frame that is not live is drawn whatever the budget, without reading the clock.
  canvas->set_sample_frame(still);
  EXPECT_EQ(shown(), STILL_GREEN.rgb());
}

// Composed in the background, a canvas ends on the picture the same changes give when
// composed at once: after a burst of changes, after a resize drag (the exact fit again at the
// release) and for a live frame.
TEST_F(PreviewCanvasTest, BackgroundCompositionEndsOnTheNewestPicture) {
  auto at_once = make();
  auto background = make();
  background->compose_in_background();
  const auto same_picture = [&] {
    EXPECT_TRUE(QTest::qWaitFor([&] { return background->settled(); }, 10000));
    EXPECT_EQ(background->canvas->picture(), at_once->canvas->picture());
    EXPECT_EQ(label_texts(*background), label_texts(*at_once));
  };
  for (PreviewCanvas* canvas : {at_once.get(), background.get()}) {
    canvas->set_template(frame, {1080, 1920});
    canvas->set_sample_frame(still);
    canvas->set_watermark(mark_at(540, 1700));
  }
  for (int step = 0; step < 30; ++step) {
    background->set_rect(Rect{90 + 3 * step, 340, 900, 1240});
  }
  EXPECT_FALSE(background->settled());  // nothing waited for the composition
  at_once->set_rect(Rect{90 + 3 * 29, 340, 900, 1240});
  same_picture();

  drag(background->canvas, {538, 790}, {498, 700});  // the resize handle
  ASSERT_EQ(background->rect(), Rect(177, 340, 820, 1060));
  at_once->set_rect(background->rect());
  same_picture();

  const QString other =
      fixtures::make_picture(dir.filePath(QStringLiteral("other.png")), 640, 1138, Qt::blue);
  background->set_sample_frame(other, true);
  at_once->set_sample_frame(other, true);
  same_picture();
  EXPECT_EQ(background->canvas->picture().pixelColor(270, 480).rgb(), QColor(Qt::blue).rgb());
}

// Until the picture at a new size is composed, the old one is shown centred, where the new
// one will sit, rather than stuck in the corner.
TEST_F(PreviewCanvasTest, ResizedInTheBackgroundTheOldPictureStaysCentred) {
  auto canvas = make();
  canvas->compose_in_background();
  canvas->set_template(frame, {1080, 1920});
  canvas->set_sample_frame(still);
  ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->settled(); }, 10000));
  const QImage before = canvas->canvas->picture();
  canvas->canvas->setFixedSize(640, 1060);  // resized at once; its picture comes later
  const QImage shown = canvas->canvas->grab().toImage();
  ASSERT_EQ(canvas->canvas->picture().size(), before.size()) << "composed too soon to tell";
  EXPECT_EQ(shown.pixelColor(50 + 270, 50 + 480), before.pixelColor(270, 480));
  EXPECT_EQ(shown.pixelColor(50 + 5, 50 + 5), before.pixelColor(5, 5));
  EXPECT_EQ(shown.pixelColor(10, 10), QColor(theme::BG));
}

// A canvas destroyed while its thread composes, or with a finished picture not yet shown, goes
// away cleanly: nothing reaches it afterwards.
TEST_F(PreviewCanvasTest, BackgroundCanvasDestroyedMidwayIsQuiet) {
  for (int wait_ms : {0, 1, 5}) {
    auto canvas = make();
    canvas->compose_in_background();
    canvas->set_template(frame, {1080, 1920});
    canvas->set_sample_frame(still);
    QTest::qSleep(wait_ms);
    canvas.reset();
    QTest::qWait(20);
  }
}

TEST_F(PreviewCanvasTest, ExpandButtonOnlyWhenOffered) {
  int expanded = 0;
  auto with = make({}, {540, 960}, PreviewCanvas::Expand::Offered);
  QObject::connect(with.get(), &PreviewCanvas::expandRequested, with.get(), [&] { ++expanded; });
  auto* button = with->findChild<QPushButton*>();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("⤢  Ampliar"));
  EXPECT_EQ(button->size(), QSize(92, 26));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(expanded, 1);
  auto without = make();
  EXPECT_EQ(without->findChild<QPushButton*>(), nullptr);
}

TEST_F(PreviewCanvasTest, AccessibleTreeNamesTheButtonAndThePicture) {
  int expanded = 0;
  auto canvas = make({}, {540, 960}, PreviewCanvas::Expand::Offered);
  QObject::connect(canvas.get(), &PreviewCanvas::expandRequested, canvas.get(),
                   [&] { ++expanded; });
  canvas->set_template(frame, {1080, 1920});
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(canvas.get());
  ASSERT_NE(root, nullptr);
  QAccessibleInterface* button = nullptr;
  QAccessibleInterface* picture = nullptr;
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* child = root->child(i);
    if (child->role() == QAccessible::Button && child->text(QAccessible::Name) == u"Ampliar"_s) {
      button = child;
    }
    if (child->role() == QAccessible::Graphic && child->text(QAccessible::Name) == u"Preview"_s) {
      picture = child;
    }
  }
  ASSERT_NE(button, nullptr);
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->text(QAccessible::Description).startsWith(u"900×1240 px em (90, 340)"_s));
  ASSERT_NE(button->actionInterface(), nullptr);
  button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(QTest::qWaitFor([&] { return expanded == 1; }));
}

TEST_F(PreviewCanvasTest, Screenshots) {
  test::use_dark_theme();
  auto canvas = make({}, {394, 700}, PreviewCanvas::Expand::Offered);
  EXPECT_FALSE(test::save_screenshot(*canvas, QStringLiteral("preview_empty")).isEmpty());
  canvas->set_template(frame, {1080, 1920});
  canvas->set_sample_frame(still);
  canvas->set_watermark(mark_at(540, 1700));
  EXPECT_FALSE(test::save_screenshot(*canvas, QStringLiteral("preview_composed")).isEmpty());
}

TEST_F(PreviewCanvasTest, LongHintNeitherWidensTheCardNorTakesASecondLine) {
  auto canvas = make({}, {120, 214});
  auto* hint = canvas->findChild<ElidedLabel*>();
  ASSERT_NE(hint, nullptr);
  ASSERT_EQ(hint->text(), QStringLiteral("Escolha uma moldura para ver o encaixe"));
  const int one_line = hint->sizeHint().height();
  canvas->set_template(frame, {1080, 1920});
  EXPECT_TRUE(hint->text().endsWith(QStringLiteral("use o canto para redimensionar")));
  EXPECT_GT(hint->fontMetrics().horizontalAdvance(hint->text()), 200);
  EXPECT_LT(canvas->minimumSizeHint().width(), 200);
  EXPECT_EQ(hint->sizeHint().height(), one_line);
}

TEST_F(PreviewCanvasTest, ResizeDragShowsTheStillAsTheRenderFitsItOnceReleased) {
  // Fine stripes, where a cheaper scaling shows: the picture at rest must be the exact fit.
  QImage stripes(640, 1138, QImage::Format_RGB32);
  for (int y = 0; y < stripes.height(); ++y) {
    for (int x = 0; x < stripes.width(); ++x) {
      stripes.setPixel(x, y, qRgb((x * 37) % 256, (y * 53) % 256, ((x + y) * 11) % 256));
    }
  }
  const QString detailed = dir.filePath(QStringLiteral("stripes.png"));
  ASSERT_TRUE(stripes.save(detailed));
  const auto mean_difference = [](const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y);
        const QRgb q = b.pixel(x, y);
        sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
               std::abs(qBlue(p) - qBlue(q));
      }
    }
    return sum / (3.0 * a.width() * a.height());
  };

  auto dragged = make();
  dragged->set_template(frame, {1080, 1920});
  dragged->set_sample_frame(detailed);
  QTest::mousePress(dragged->canvas, Qt::LeftButton, {}, {495, 790});
  QTest::mouseMove(dragged->canvas, {480, 770});
  QTest::mouseMove(dragged->canvas, {461, 751});
  const QImage during = dragged->canvas->picture();
  QTest::mouseRelease(dragged->canvas, Qt::LeftButton, {}, {461, 751});
  const Rect resized{90, 340, 832, 1162};
  ASSERT_EQ(dragged->rect(), resized);

  auto at_rest = make();
  at_rest->set_template(frame, {1080, 1920});
  at_rest->set_sample_frame(detailed);
  at_rest->set_rect(resized);
  EXPECT_TRUE(dragged->canvas->picture() == at_rest->canvas->picture())
      << "the released drag shows the exact fit";
  // While the drag went on the still was the same picture, only scaled more cheaply.
  ASSERT_EQ(during.size(), at_rest->canvas->picture().size());
  EXPECT_LT(mean_difference(during, at_rest->canvas->picture()), 12.0);
}

TEST_F(PreviewCanvasTest, HintAndSurfaceInsideThePadding) {
  test::use_dark_theme();
  auto canvas = make({}, {394, 700}, PreviewCanvas::Expand::Offered);
  auto* hint = canvas->findChild<ElidedLabel*>();
  ASSERT_NE(hint, nullptr);
  const QRect surface = canvas->canvas->geometry();
  EXPECT_EQ(hint->geometry().left(), theme::PAD);
  EXPECT_EQ(surface.left(), theme::PAD);
  EXPECT_EQ(surface.right(), canvas->width() - 1 - theme::PAD);
  EXPECT_EQ(surface.bottom(), canvas->height() - 1 - theme::PAD);
  EXPECT_EQ(surface.top(), hint->geometry().bottom() + 1 + theme::GAP);
  auto* expand = canvas->findChild<QPushButton*>();
  ASSERT_NE(expand, nullptr);
  EXPECT_EQ(expand->geometry().top(), theme::PAD);
  EXPECT_EQ(expand->geometry().right(), canvas->width() - 1 - theme::PAD);
}
