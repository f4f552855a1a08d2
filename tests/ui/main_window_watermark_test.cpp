// The watermark section of the main window offscreen: the switch and the kind, the map the
// previews draw, manual placement by dragging, and the one-time conversion of old coordinates.
#include "ui/main_window.h"
#include "ui/sections/watermark_section.h"
#include "window_probe.h"

#include "fixtures.h"
#include "media/filters.h"
#include "media/textmark.h"
#include "scoped_config.h"
#include "screenshot.h"
#include "section_controls.h"
#include "settings/tour_state.h"
#include "theme/theme.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/preview.h"
#include "window_checks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace cadrilumen::ui {
namespace {

using fixtures::ScopedConfigDir;

// Every test starts from its own settings on disk, its own temporary folder and a window already
// on the "marca" section, with a near-white mark picture and a frame ready. The helpers act
// through mouse and key events, as a user would. Results are then read at three places that must
// agree: the map from _watermark_preview(), the window's settings and the pixels the preview drew.
// Tests start with the mark switched off, and the helpers rely on that.
class MainWindowWatermarkTest : public ::testing::Test {
 protected:
  // The theme belongs to the application object, not to a window, so applying it once for the
  // whole suite is enough. The cast needs a QApplication that exists before the suite starts.
  static void SetUpTestSuite() {
    theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  }

  // The order matters: the settings and the tour state are written before the window is built, so
  // a window that reads them at start finds them. The frame is set last because it needs the
  // window's controls.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    marcar_visto();
    AppSettings remembered;
    remembered.ffmpeg_dir = test::fake_ffmpeg_tools(dir_.filePath(QStringLiteral("tools")));
    save(remembered);
    window_ = test::shown_window();
    window_->_show_section(QStringLiteral("marca"));
    // The mark is nearly white so that it can be told from a dark picture by brightness alone;
    // mark_on_screen() depends on this colour.
    mark_ = fixtures::make_picture(dir_.filePath(QStringLiteral("mark.png")), 400, 120,
                                   QColor(250, 250, 250));
    // A frame whose window covers nearly all of it, so the mark shows wherever it is.
    test::frame_controls(*window_).frame->set(fixtures::make_frame_png(
        dir_.filePath(QStringLiteral("open.png")), 1080, 1920, QRect(20, 20, 1040, 1880)));
    // The frame section's handler is called directly after the path is set. The tests repeat this
    // pair whenever they change the frame.
    test::frame_section(*window_)._on_template_change(true);
  }

  // The window goes first, while config_ and dir_ still exist, so nothing it does on closing finds
  // its folders gone.
  void TearDown() override { window_.reset(); }

  MainWindow& w() { return *window_; }

  void click(QAbstractButton* button) {
    // A check box stretched wider than its content takes clicks only on its box and label, so the
    // middle of the widget could miss. Eight pixels from the left edge, half way down, hits both
    // check boxes and push buttons.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
  }
  // The switch on and an image mark of `mark_`, as the user sets them.
  void image_mark() {
    // This click toggles the switch, so the helper expects it off and a second call in the same
    // test would turn the mark off again.
    click(test::watermark_controls(w()).on);
    auto* entry = test::watermark_controls(w()).image->findChild<QLineEdit*>();
    entry->setFocus();
    // The keys are added to what the entry already holds, so it has to be empty here. Return then
    // commits the path.
    QTest::keyClicks(entry, mark_);
    QTest::keyClick(entry, Qt::Key_Return);
  }
  // Picks `label` in the position menu as the user does (the menu's activated signal).
  void choose_position(const QString& label) {
    // Arrow keys are used because setCurrentIndex() does not emit activated. Each entry passed on
    // the way is activated too: from the manual entry at index 5 to "Superior" at index 1 takes
    // four Up presses, through "Direita", "Esquerda" and "Centro".
    test::watermark_controls(w()).position->setFocus();
    const int index = test::watermark_controls(w()).position->findText(label);
    // findText() gives -1 for an unknown label, an index the loop below could not reach, so it
    // would run forever. The assertion leaves only this helper; the calling test goes on.
    ASSERT_GE(index, 0);
    while (test::watermark_controls(w()).position->currentIndex() != index) {
      QTest::keyClick(test::watermark_controls(w()).position,
                      test::watermark_controls(w()).position->currentIndex() < index ? Qt::Key_Down
                                                                                     : Qt::Key_Up);
    }
  }
  // Where the preview shows the (white, 60 % opaque) mark: the middle of its bright pixels, or
  // (-1, -1).
  QPoint mark_on_screen() {
    const QImage picture = preview_picture();
    // This grows into the box around all bright pixels, not only those of the mark, so whatever
    // else the preview shows must stay dark for the middle to be right.
    QRect bright;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        // A mark of 250 at opacity 0.6 adds 0.6 × 250 = 150 to each channel whatever lies beneath
        // it, which clears 120 even on black. At an opacity of 0.48 or less it would no longer do
        // so on black.
        if (c.red() > 120 && c.green() > 120 && c.blue() > 120) {
          bright |= QRect(x, y, 1, 1);
        }
      }
    }
    return bright.isEmpty() ? QPoint(-1, -1) : bright.center();
  }
  // The preview's picture, recomposed now.
  QImage preview_picture() {
    // The picture is not ready when redraw() returns, so the previews have to settle before it is
    // read; otherwise a test could measure the picture from before its last change.
    test::probe(w()).preview()->redraw();
    EXPECT_TRUE(test::previews_settled(w()));
    return test::probe(w()).preview()->canvas->picture();
  }

  ScopedConfigDir config_;
  QTemporaryDir dir_;
  std::unique_ptr<MainWindow> window_;
  QString mark_;
};

TEST_F(MainWindowWatermarkTest, CardStartsOffWithTheImageKindAndTheDefaults) {
  EXPECT_FALSE(test::watermark_controls(w()).on->isChecked());
  EXPECT_FALSE(test::watermark_controls(w()).body->isVisible());
  EXPECT_EQ(test::watermark_controls(w()).section->_wm_kind_label(), QStringLiteral("Imagem"));
  EXPECT_EQ(test::menu_items(*test::watermark_controls(w()).position),
            (QStringList{u"Inferior"_s, u"Superior"_s, u"Centro"_s, u"Esquerda"_s, u"Direita"_s,
                         u"Manual (arraste no preview)"_s}));
  EXPECT_EQ(test::watermark_controls(w()).position->currentText(), QStringLiteral("Inferior"));
  EXPECT_DOUBLE_EQ(test::watermark_controls(w()).opacity->get(), 0.6);
  EXPECT_DOUBLE_EQ(test::watermark_controls(w()).scale->get(), 1.0);
  EXPECT_DOUBLE_EQ(test::watermark_controls(w()).rotation->get(), 0.0);
  EXPECT_EQ(test::watermark_controls(w()).text->placeholderText(), QStringLiteral("@seuperfil"));
  // With the switch off the result is empty, whatever the other controls hold. Tests check for
  // this before they read a field of the map.
  EXPECT_FALSE(test::watermark_controls(w()).section->_watermark_preview());
}

TEST_F(MainWindowWatermarkTest, SwitchAndKindShowTheRightControlsAndTheMarkOnlyWhenUsable) {
  image_mark();
  ASSERT_TRUE(test::watermark_controls(w()).body->isVisible());
  EXPECT_TRUE(test::watermark_controls(w()).image->isVisible());
  EXPECT_FALSE(test::watermark_controls(w()).text_wrap->isVisible());
  const auto image = test::watermark_controls(w()).section->_watermark_preview();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->image, mark_);
  EXPECT_EQ(image->position, QStringLiteral("bottom"));
  EXPECT_FALSE(image->manual);
  EXPECT_DOUBLE_EQ(image->opacity, 0.6);

  // "Texto" with an empty entry: no mark. Any text shows it.
  click(test::watermark_controls(w()).kind_text);
  EXPECT_EQ(test::watermark_controls(w()).section->_wm_kind_label(), QStringLiteral("Texto"));
  EXPECT_FALSE(test::watermark_controls(w()).image->isVisible());
  EXPECT_TRUE(test::watermark_controls(w()).text_wrap->isVisible());
  EXPECT_FALSE(test::watermark_controls(w()).section->_watermark_preview());
  test::watermark_controls(w()).text->setFocus();
  // Blanks alone count as no text. They stay in the entry, so after the next keys it holds "
  // @perfil ", and the expected picture is that of "@perfil": the text is trimmed at both ends
  // before it is rendered.
  QTest::keyClicks(test::watermark_controls(w()).text, QStringLiteral("   "));
  EXPECT_FALSE(test::watermark_controls(w()).section->_watermark_preview());
  QTest::keyClicks(test::watermark_controls(w()).text, QStringLiteral("@perfil "));
  const auto text = test::watermark_controls(w()).section->_watermark_preview();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->image, render_text_png(QStringLiteral("@perfil")));

  // Back to the image kind; a missing image file gives no mark.
  click(test::watermark_controls(w()).kind_image);
  EXPECT_TRUE(test::watermark_controls(w()).image->isVisible());
  EXPECT_EQ(test::watermark_controls(w()).section->_watermark_preview()->image, mark_);
  // The path itself is well formed, but no file was made there, so the map has to depend on the
  // file and not just on a filled entry.
  test::watermark_controls(w()).image->set(dir_.filePath(QStringLiteral("gone.png")));
  EXPECT_FALSE(test::watermark_controls(w()).section->_watermark_preview());
  test::watermark_controls(w()).image->set(mark_);

  // The switch off hides the body and the mark: the preview has no mark to drag any more.
  const QPoint at = mark_on_screen();
  ASSERT_GE(at.x(), 0);
  click(test::watermark_controls(w()).on);
  EXPECT_FALSE(test::watermark_controls(w()).body->isVisible());
  EXPECT_FALSE(test::watermark_controls(w()).section->_watermark_preview());
  EXPECT_EQ(mark_on_screen(), QPoint(-1, -1));
  const Rect rect = test::frame_section(w())._current_rect();
  PreviewSurface* surface = test::probe(w()).preview()->canvas;
  QTest::mousePress(surface, Qt::LeftButton, {}, at);
  QTest::mouseMove(surface, at - QPoint(0, 30));
  QTest::mouseRelease(surface, Qt::LeftButton, {}, at - QPoint(0, 30));
  EXPECT_EQ(test::watermark_controls(w()).position->currentText(), QStringLiteral("Inferior"));
  // The stored fraction must keep its default of 0.92, since a drag that still reached the mark
  // would have overwritten it.
  EXPECT_DOUBLE_EQ(test::probe(w()).settings().wm_manual_y, 0.92);
  // What the press took instead is the video rectangle, which the mark lay over.
  EXPECT_NE(test::frame_section(w())._current_rect(), rect);
}

TEST_F(MainWindowWatermarkTest, SlidersAndOverFrameReachTheMap) {
  image_mark();
  auto* entry = test::watermark_controls(w()).rotation->findChild<QLineEdit*>();
  entry->setFocus();
  // The entry already shows the current angle, so it is selected first and the typed 15 replaces
  // it instead of being added to it.
  entry->selectAll();
  QTest::keyClicks(entry, QStringLiteral("15"));
  QTest::keyClick(entry, Qt::Key_Return);
  test::watermark_controls(w()).scale->set(0.55, true);
  test::watermark_controls(w()).opacity->set(0.8, true);
  click(test::watermark_controls(w()).over);
  const auto mark = test::watermark_controls(w()).section->_watermark_preview();
  ASSERT_TRUE(mark);
  EXPECT_DOUBLE_EQ(mark->rotation, 15.0);
  EXPECT_DOUBLE_EQ(mark->scale, 0.55);
  EXPECT_DOUBLE_EQ(mark->opacity, 0.8);
  EXPECT_TRUE(mark->over_frame);
  EXPECT_DOUBLE_EQ(test::probe(w()).settings().wm_rotation, 15.0);
  EXPECT_TRUE(test::probe(w()).settings().wm_over_frame);
}

TEST_F(MainWindowWatermarkTest, DragSwitchesToManualAndAPresetPositionMovesTheMarkBack) {
  image_mark();
  const QPoint bottom = mark_on_screen();
  ASSERT_GE(bottom.x(), 0);

  // The user drags the mark up and to the left in the preview.
  PreviewSurface* surface = test::probe(w()).preview()->canvas;
  // The press lands on the middle of the mark as it was just measured on the preview, so the drag
  // takes hold of the mark and not of the video rectangle under it.
  QTest::mousePress(surface, Qt::LeftButton, {}, bottom);
  QTest::mouseMove(surface, bottom - QPoint(20, 100));
  QTest::mouseMove(surface, bottom - QPoint(37, 211));
  QTest::mouseRelease(surface, Qt::LeftButton, {}, bottom - QPoint(37, 211));
  EXPECT_EQ(test::watermark_controls(w()).position->currentText(), MANUAL_LABEL);
  const double fx = test::probe(w()).settings().wm_manual_x;
  const double fy = test::probe(w()).settings().wm_manual_y;
  // Printing with four decimals and reading back gives the same double only if the value was
  // already rounded to four decimals, so this checks the rounding without knowing the exact
  // fraction.
  EXPECT_DOUBLE_EQ(fx, QString::number(fx, 'f', 4).toDouble());
  EXPECT_DOUBLE_EQ(fy, QString::number(fy, 'f', 4).toDouble());
  EXPECT_LT(fx, 0.5);
  EXPECT_LT(fy, 0.92);
  EXPECT_TRUE(test::probe(w()).settings().wm_manual);  // saved with the menu on manual
  const QPoint dragged = mark_on_screen();
  EXPECT_LT(dragged.x(), bottom.x());
  EXPECT_LT(dragged.y(), bottom.y());

  // The drag callback rounds to four decimals itself.
  test::watermark_controls(w()).section->_on_wm_drag(0.312345, 0.456789);
  EXPECT_DOUBLE_EQ(test::probe(w()).settings().wm_manual_x, 0.3123);
  EXPECT_DOUBLE_EQ(test::probe(w()).settings().wm_manual_y, 0.4568);
  const auto manual = test::watermark_controls(w()).section->_watermark_preview();
  ASSERT_TRUE(manual);
  EXPECT_TRUE(manual->manual);
  // Manual placement is a flag beside the position, not a position of its own: the last preset
  // stays in the record while the flag is set.
  EXPECT_EQ(manual->position, QStringLiteral("bottom"));
  EXPECT_DOUBLE_EQ(manual->manual_x, 0.3123);
  EXPECT_DOUBLE_EQ(manual->manual_y, 0.4568);

  // "Superior" moves the mark to the top at once; the fractions stay stored.
  choose_position(QStringLiteral("Superior"));
  const auto top = test::watermark_controls(w()).section->_watermark_preview();
  ASSERT_TRUE(top);
  EXPECT_FALSE(top->manual);
  EXPECT_EQ(top->position, QStringLiteral("top"));
  EXPECT_EQ(test::probe(w()).settings().wm_position, QStringLiteral("top"));
  EXPECT_FALSE(test::probe(w()).settings().wm_manual);
  EXPECT_DOUBLE_EQ(test::probe(w()).settings().wm_manual_x, 0.3123);
  const QPoint at_top = mark_on_screen();
  EXPECT_LT(at_top.y(), test::probe(w()).preview()->canvas->height() / 4);
  // The two presets differ only in height, so the middle keeps its column; two pixels are allowed
  // for scaling and rounding.
  EXPECT_NEAR(at_top.x(), bottom.x(), 2);
}

TEST_F(MainWindowWatermarkTest, OldManualCoordinatesAreConvertedOnceAtTheFirstAnalysis) {
  struct Case {
    const char* name;
    bool manual;
    bool over_frame;
    std::pair<double, double> expected;
  };
  // Old fractions under the frame were relative to the video rectangle, new ones to the whole 1080
  // × 1920 canvas. For x, (90 + 0.25 × 900) / 1080 = 0.2917; for y, (340 + 0.75 × 1240) / 1920 =
  // 0.6615. A mark over the frame, or at a preset, keeps its fractions.
  const Case cases[] = {
      {"manual under the frame", true, false, {0.2917, 0.6615}},
      {"manual over the frame", true, true, {0.25, 0.75}},
      {"preset position", false, false, {0.25, 0.75}},
  };
  const QString frame = fixtures::make_frame_png(dir_.filePath(QStringLiteral("frame.png")));
  const QString other = fixtures::make_frame_png(dir_.filePath(QStringLiteral("other.png")), 1080,
                                                 1920, QRect(0, 0, 500, 500));
  // All cases share one window, and each ends with another frame set, so the rectangle and the old
  // record are put back at the start of every round.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::frame_section(w())._apply_rect(Rect{90, 340, 900, 1240});
    // A record saved before the canvas-wide model, as the section finds it at start.
    AppSettings old = test::probe(w()).settings();
    old.wm_manual = c.manual;
    old.wm_position = QStringLiteral("center");
    old.wm_over_frame = c.over_frame;
    old.wm_manual_x = 0.25;
    old.wm_manual_y = 0.75;
    // Version 1 marks the fractions as not yet converted. Without it the record would carry the 2
    // left by the case before, and nothing would be converted.
    old.wm_coords_v = 1;
    test::watermark_controls(w()).section->load(old);
    test::frame_controls(w()).frame->set(frame);
    test::frame_section(w())._on_template_change(false);
    // The version moves to 2 even in the cases where the fractions stay as they were; it records
    // that the decision was taken, not that the numbers changed.
    EXPECT_EQ(test::probe(w()).settings().wm_coords_v, 2);
    EXPECT_DOUBLE_EQ(test::probe(w()).settings().wm_manual_x, c.expected.first);
    EXPECT_DOUBLE_EQ(test::probe(w()).settings().wm_manual_y, c.expected.second);
    EXPECT_EQ(test::saved_settings(w()).wm_coords_v, 2);  // saved
    // Another frame later changes nothing.
    test::frame_controls(w()).frame->set(other);
    // A second conversion would show: with this frame's 500 × 500 window at the origin, x would go
    // from 0.2917 to 0.2917 × 500 / 1080 = 0.1350.
    test::frame_section(w())._on_template_change(true);
    EXPECT_DOUBLE_EQ(test::probe(w()).settings().wm_manual_x, c.expected.first);
    EXPECT_DOUBLE_EQ(test::probe(w()).settings().wm_manual_y, c.expected.second);
  }
}

TEST_F(MainWindowWatermarkTest, CardScreenshotsWithTheBodyShown) {
  image_mark();
  QWidget* section = test::watermark_controls(w()).on->parentWidget()->parentWidget();  // the card
  ASSERT_FALSE(test::save_screenshot(*section, QStringLiteral("watermark_card_image")).isEmpty());
  click(test::watermark_controls(w()).kind_text);
  test::watermark_controls(w()).text->setFocus();
  QTest::keyClicks(test::watermark_controls(w()).text, QStringLiteral("@perfil"));
  click(test::watermark_controls(w()).over);
  ASSERT_FALSE(test::save_screenshot(*section, QStringLiteral("watermark_card_text")).isEmpty());
  // The switch is painted with its on-colour while on, and not while off.
  const QImage on = test::watermark_controls(w()).on->grab().toImage();
  click(test::watermark_controls(w()).on);
  const QImage off = test::watermark_controls(w()).on->grab().toImage();
  // One point is compared in both pictures, 6 pixels from the left edge and half way down, so only
  // the colour there can make the difference.
  const QPoint track(6, on.height() / 2);
  EXPECT_TRUE(fixtures::near_colour(on.pixelColor(track), QColor(theme::SUCCESS), 30));
  EXPECT_FALSE(fixtures::near_colour(off.pixelColor(track), QColor(theme::SUCCESS), 30));
}

TEST_F(MainWindowWatermarkTest, ThePositionMenuShowsEachEntryWholeInsideTheCard) {
  image_mark();
  QComboBox* menu = test::watermark_controls(w()).position;
  const QWidget* card = test::watermark_controls(w()).on->parentWidget()->parentWidget();
  // Until the layout has run, the menu's size and place mean nothing, so the test waits for a
  // visible menu with a width.
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible() && menu->width() > 0; }));
  EXPECT_TRUE(card->rect().contains(QRect(menu->mapTo(card, QPoint(0, 0)), menu->size())))
      << "the menu sticks out of its card";
  for (int i = 0; i < menu->count(); ++i) {
    menu->setCurrentIndex(i);
    // The style is asked for the part of the menu left for text, after its arrow and margins.
    // initFrom() fills in the size, font and state but not the text, which is set by hand.
    QStyleOptionComboBox option;
    option.initFrom(menu);
    option.currentText = menu->currentText();
    const QRect field = menu->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, menu);
    EXPECT_GE(field.width(), menu->fontMetrics().horizontalAdvance(menu->currentText()))
        << menu->currentText().toStdString() << " is cut";
  }
}

// A mark under a frame whose bottom is opaque, at the default bottom place: the card and the
// console say the frame hides it, until it lies over the frame or moves into the window.
TEST_F(MainWindowWatermarkTest, MarkWhollyBehindTheFrameIsWarnedInTheCardAndTheConsole) {
  // The window in this frame ends at y = 100 + 1200 = 1300, so the lowest 620 rows of the canvas
  // are opaque and cover a mark at the bottom.
  test::frame_controls(w()).frame->set(fixtures::make_frame_png(
      dir_.filePath(QStringLiteral("bottom.png")), 1080, 1920, QRect(90, 100, 900, 1200)));
  test::frame_section(w())._on_template_change(true);
  auto* warning = w().findChild<QLabel*>(QStringLiteral("wm_hidden"));
  ASSERT_NE(warning, nullptr);
  const QString text = QStringLiteral(
      "a marca ficou escondida atrás da moldura — ligue 'Deixar a marca por cima da moldura' ou "
      "mude a posição");
  // The console is read anew at each call, so the count covers all warnings so far, not just those
  // since the last check.
  const auto warned = [&] { return test::console_texts(*test::probe(w()).console()).count(text); };
  EXPECT_FALSE(warning->isVisible());
  image_mark();
  // The warning follows a preview composed in the background, so its coming and going is waited
  // for rather than checked at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return warning->isVisible(); }, 10000))
      << "no warning for a mark at the bottom of an opaque bottom band";
  // simplified() turns line breaks and runs of blanks into single blanks, so the comparison does
  // not depend on how the label wraps its text.
  EXPECT_EQ(warning->text().simplified(), text);
  EXPECT_EQ(warned(), 1);
  EXPECT_EQ(mark_on_screen(), QPoint(-1, -1)) << "the preview shows the mark after all";
  QWidget* section = test::watermark_controls(w()).on->parentWidget()->parentWidget();  // the card
  ASSERT_FALSE(test::save_screenshot(*section, QStringLiteral("watermark_card_hidden")).isEmpty());

  click(test::watermark_controls(w()).over);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !warning->isVisible(); }, 10000));
  EXPECT_NE(mark_on_screen(), QPoint(-1, -1));
  click(test::watermark_controls(w()).over);
  ASSERT_TRUE(QTest::qWaitFor([&] { return warning->isVisible(); }, 10000));
  EXPECT_EQ(warned(), 2) << "said again each time the mark goes behind the frame";

  choose_position(QStringLiteral("Centro"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !warning->isVisible(); }, 10000));
  // A warning that goes away writes nothing to the console; only going behind the frame adds a
  // line.
  EXPECT_EQ(warned(), 2);
  // Switched off, no mark is drawn and nothing is hidden.
  choose_position(QStringLiteral("Inferior"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return warning->isVisible(); }, 10000));
  click(test::watermark_controls(w()).on);
  // Here the preview's own state is asked instead of the label, so the check does not rest on
  // whether the label happens to be visible.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !test::probe(w()).preview()->watermark_hidden(); }, 10000));
}

// The section alone: load writes every control without reporting, store gives the record back,
// and the switch reports a key press as it does a click.
TEST(WatermarkSectionTest, LoadIsQuietStoreGivesTheRecordBackAndTheSpaceBarReports) {
  WatermarkSection section(nullptr);
  // The spy is attached before load(), so a signal sent while the controls are being filled would
  // be counted.
  QSignalSpy changed(&section, &WatermarkSection::watermarkChanged);
  AppSettings remembered;
  remembered.wm_enabled = true;
  remembered.wm_kind = QStringLiteral("text");
  remembered.wm_text = QStringLiteral("@loja");
  remembered.wm_image = QStringLiteral("/marcas/logo.png");
  remembered.wm_position = QStringLiteral("left");
  // Values away from the defaults are used, such as 0.45 instead of 0.6 and 1.75 instead of 1.0,
  // so that a control left out by load() or store() makes the records differ.
  remembered.wm_opacity = 0.45;
  remembered.wm_scale = 1.75;
  remembered.wm_rotation = -12.5;
  remembered.wm_over_frame = true;
  remembered.wm_manual_x = 0.3125;
  remembered.wm_manual_y = 0.7;
  remembered.wm_coords_v = 2;
  section.load(remembered);
  EXPECT_EQ(changed.count(), 0);
  const test::WatermarkControls c = test::watermark_controls(section);
  // The section has not been shown yet, and isVisible() is false for every child of an unshown
  // window. isHidden() tells what the section itself decided for each control.
  EXPECT_FALSE(c.body->isHidden());
  EXPECT_FALSE(c.text_wrap->isHidden());
  EXPECT_TRUE(c.image->isHidden());
  AppSettings stored;
  section.store(stored);
  // Whole records are compared. Fields the section does not own are equal because both records
  // start from the same defaults.
  EXPECT_EQ(stored, remembered);

  section.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
  c.on->setFocus();
  QTest::keyClick(c.on, Qt::Key_Space);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(c.body->isHidden());
  // The record still holds wm_enabled as true from the first store(), so a false here can only
  // come from this call.
  section.store(stored);
  EXPECT_FALSE(stored.wm_enabled);
}

}  // namespace
}  // namespace cadrilumen::ui
