// The frame section of the main window offscreen: the user's own frame analysed (canvas, slider
// ranges, warnings, detected window, automatic cut), library frames, the rectangle kept in step
// between the sliders and both previews, detection and centring.
#include "ui/main_window.h"

#include "fixtures.h"
#include "media/library.h"
#include "media/process.h"
#include "media/template.h"
#include "scoped_config.h"
#include "section_controls.h"
#include "settings/tour_state.h"
#include "theme/theme.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/console.h"
#include "ui/widgets/framelib.h"
#include "ui/widgets/preview.h"
#include "ui/widgets/preview_window.h"
#include "window_checks.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace cadrilumen::ui {
namespace {

using fixtures::ScopedConfigDir;

// Passes the window's own console to the shared check, so a test can name the window instead of
// reaching into it each time.
bool logged(const MainWindow& window, const QString& text, QLatin1String colour) {
  return test::logged(*window.console_, text, colour);
}

// Types `text` into a PathRow's entry and commits it with Enter, as the user does.
void type_path(PathRow* row, const QString& text) {
  // Takes the first line edit found below the row, so the row must hold one. The Delete empties
  // the entry before typing, which keeps an empty `text` meaningful: it commits an empty path.
  auto* entry = row->findChild<QLineEdit*>();
  entry->setFocus();
  entry->selectAll();
  QTest::keyClick(entry, Qt::Key_Delete);
  QTest::keyClicks(entry, text);
  QTest::keyClick(entry, Qt::Key_Return);
}

// Types a number into a slider field's entry and commits it with Enter.
void type_value(SliderField* field, const QString& text) {
  // The first digit typed replaces the selection, so no Delete is sent and an empty `text` would
  // leave the old number in place. A number beyond the field's range may be typed: the commit
  // clamps it, as 9999 becoming 1920 shows below.
  auto* entry = field->findChild<QLineEdit*>();
  entry->setFocus();
  entry->selectAll();
  QTest::keyClicks(entry, text);
  QTest::keyClick(entry, Qt::Key_Return);
}

// Gives a failed comparison readable numbers in the order x, y, width, height.
QString frame_dump(const Rect& r) {
  return QStringLiteral("(%1, %2, %3, %4)").arg(r.x).arg(r.y).arg(r.w).arg(r.h);
}

// Each test gets a fresh window with the frame section open. The helpers reach it through window_,
// so they may be called from the end of SetUp until the base class's TearDown.
class MainWindowFrameTest : public test::WindowFixture<MainWindow> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    AppSettings remembered;
    // The settings name a folder of fake tools inside the test's own folder, and they are saved
    // before the window is made so that they are already in place when it comes up.
    remembered.ffmpeg_dir = test::fake_ffmpeg_tools(path(QStringLiteral("tools")));
    save(remembered);
    window_ = test::shown_window();
    // The tests ask isVisible() of the warning label, which is true only when all its parents are
    // shown too, so the section has to be the one on display.
    window_->_show_section(QStringLiteral("moldura"));
  }

  void TearDown() override {
    // The pointer is guarded: a window already closed has deleted itself and reads as null here,
    // so it is not deleted twice. It goes before the base class's TearDown because its drag
    // handler uses window_ and this fixture.
    if (enlarged_) {
      delete enlarged_.data();
    }
    WindowFixture::TearDown();
  }

  MainWindow& w() { return *window_; }
  // The controls are collected anew at each call, so a test keeps no copy of them across steps.
  test::FrameControls f() { return test::frame_controls(w()); }
  FrameSection& frame() { return test::frame_section(w()); }

  // The enlarged preview, wired to the window as the playback section wires it.
  PreviewWindow* open_enlarged(std::vector<Rect>* drags) {
    // The enlarged window is also the context of the connection, so the handler is dropped
    // together with it. `drags` is held by address and must outlive the last drag.
    auto* enlarged = new PreviewWindow(window_.get());
    QObject::connect(enlarged->canvas, &PreviewCanvas::rectDragged, enlarged,
                     [this, drags](const Rect& rect) {
                       // Recorded before it is passed on, so the list counts the signals
                       // themselves: a change echoed back as another signal would add an entry.
                       drags->push_back(rect);
                       window_->_on_enlarged_rect_drag(rect);
                     });
    enlarged->setAttribute(Qt::WA_DeleteOnClose);
    // Half of 1080 x 1920, so the window has the proportions of the standard canvas.
    enlarged->resize(540, 960);
    enlarged->show();
    // A check that returns at once cannot be used in a function with a result, so a window that
    // never shows is noted and the test goes on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(enlarged));
    enlarged_ = enlarged;
    // From here on the main window knows the enlarged preview and can mirror rectangles into it.
    w().preview_win_ = enlarged;
    return enlarged;
  }

  // Selects library recipe `id` and waits until its frame is applied.
  bool apply_library(const QString& id) {
    // Selecting does not apply the frame at once, hence the wait; the result is false when 15
    // seconds pass without it. The recipe must exist and have a window, since both are
    // dereferenced.
    f().library->select(id);
    return QTest::qWaitFor(
        [&] {
          // The path alone would already match after an earlier library frame, so the rectangle
          // must also have become this recipe's window.
          return frame().frame_path().contains(QStringLiteral("cadrilumen_tpl_")) &&
                 frame()._current_rect() ==
                     Rect(library::get(id)->window->x, library::get(id)->window->y,
                          library::get(id)->window->w, library::get(id)->window->h);
        },
        15000);
  }

  QPointer<PreviewWindow> enlarged_;
};

TEST_F(MainWindowFrameTest, StartsWithTheDefaultRectangleOnAStandardCanvas) {
  EXPECT_EQ(frame().canvas_size(), QSize(1080, 1920));
  // The default rectangle is centred: (1080 - 900) / 2 = 90 and (1920 - 1240) / 2 = 340.
  EXPECT_EQ(frame()._current_rect(), Rect(90, 340, 900, 1240));
  EXPECT_EQ(w().preview_->rect(), Rect(90, 340, 900, 1240));
  EXPECT_FALSE(frame().has_alpha());
  EXPECT_FALSE(f().warning->isVisible());
  EXPECT_FALSE(f().cut->isChecked());
  EXPECT_EQ(f().width->minimum(), 40);
  EXPECT_EQ(f().x->minimum(), 0);
  // The upper ends of the size sliders are the canvas's own sides; the tests below see them follow
  // a frame of another size.
  EXPECT_EQ(f().width->maximum(), 1080);
  EXPECT_EQ(f().height->maximum(), 1920);
}

TEST_F(MainWindowFrameTest, OwnFrameOfNonStandardSizeIsAnalysedAndItsWindowApplied) {
  // The transparent hole drawn into the frame; detection has to give back these same four numbers.
  const QRect hole(60, 200, 600, 840);
  const QString png = fixtures::make_frame_png(path(QStringLiteral("small.png")), 720, 1280, hole);
  // The expected warnings come from the same analysis the window's frame goes through, so their
  // wording is not repeated here. The check for an empty list matters: without it the loop over
  // the warnings could pass having compared nothing.
  const TemplateInfo expected = analyze(png);
  ASSERT_FALSE(expected.warnings.isEmpty());  // the size is not 1080 x 1920

  type_path(f().frame, png);

  EXPECT_EQ(frame().canvas_size(), QSize(720, 1280));
  EXPECT_EQ(f().width->maximum(), 720);
  // The position runs to the full canvas side, 720, and not to 720 - 600 = 120, so the sliders
  // allow a rectangle that sticks out of the canvas.
  EXPECT_EQ(f().x->maximum(), 720);
  EXPECT_EQ(f().height->maximum(), 1280);
  EXPECT_EQ(f().y->maximum(), 1280);
  EXPECT_EQ(frame().has_alpha(), std::optional<bool>(true));
  EXPECT_FALSE(f().cut->isChecked());
  const Rect window(60, 200, 600, 840);
  EXPECT_EQ(frame()._current_rect(), window) << frame_dump(frame()._current_rect()).toStdString();
  EXPECT_EQ(w().preview_->rect(), window);
  EXPECT_TRUE(
      logged(w(), QStringLiteral("janela detectada: 600×840 em (60, 200)"), theme::SUCCESS));
  for (const QString& warning : expected.warnings) {
    EXPECT_TRUE(logged(w(), warning, theme::WARN)) << warning.toStdString();
  }
  EXPECT_TRUE(f().warning->isVisible());
  // Joining puts the sign only between warnings, so the first one gets its own: two warnings A and
  // B read "⚠  A", a line break, "⚠  B".
  EXPECT_EQ(f().warning->text(),
            QStringLiteral("⚠  ") + expected.warnings.join(QStringLiteral("\n⚠  ")));
}

TEST_F(MainWindowFrameTest, OpaqueFrameTicksTheCutOptionAndWarnsAboutTransparency) {
  // JPEG has no alpha channel, so this picture cannot have a transparent window whatever its
  // colour.
  const QString jpeg =
      fixtures::make_picture(path(QStringLiteral("shot.jpg")), 1080, 1920, QColor(40, 90, 160));
  const TemplateInfo expected = analyze(jpeg);
  ASSERT_FALSE(expected.has_alpha);
  ASSERT_FALSE(expected.warnings.isEmpty());

  type_path(f().frame, jpeg);

  EXPECT_TRUE(f().cut->isChecked());
  // An empty optional differs from one that holds false, so this tells a frame found to be opaque
  // from one with no answer yet.
  EXPECT_EQ(frame().has_alpha(), std::optional<bool>(false));
  EXPECT_TRUE(logged(w(),
                     QStringLiteral("Moldura sem transparência — liguei 'Recortar a janela na "
                                    "moldura' pra o vídeo aparecer."),
                     theme::ACCENT_2));
  EXPECT_TRUE(f().warning->isVisible());
  for (const QString& warning : expected.warnings) {
    EXPECT_TRUE(f().warning->text().contains(warning)) << warning.toStdString();
  }
  // No window to detect: the rectangle stays.
  EXPECT_EQ(frame()._current_rect(), Rect(90, 340, 900, 1240));

  // A frame with transparency afterwards hides the warnings again.
  type_path(f().frame, fixtures::make_frame_png(path(QStringLiteral("ok.png"))));
  EXPECT_FALSE(f().warning->isVisible());
}

TEST_F(MainWindowFrameTest, LibraryFrameAfterAnOpaqueOneTurnsTheCutOffAndTakesTheRecipesWindow) {
  // The opaque 720 x 1280 picture first brings the section into a state unlike the library's: cut
  // ticked and a smaller canvas. Without it the checks after the recipe could pass with nothing
  // having changed.
  type_path(f().frame, fixtures::make_picture(path(QStringLiteral("shot.jpg")), 720, 1280,
                                              QColor(40, 90, 160)));
  ASSERT_TRUE(f().cut->isChecked());
  ASSERT_EQ(frame().canvas_size(), QSize(720, 1280));

  // Any recipe with a window would do; the reference stays good because it points into the
  // library's own list.
  const library::Recipe& recipe = library::TEMPLATES.back();
  ASSERT_TRUE(apply_library(recipe.id));

  EXPECT_FALSE(f().cut->isChecked());
  EXPECT_EQ(frame().canvas_size(), QSize(1080, 1920));
  EXPECT_EQ(f().width->maximum(), 1080);
  EXPECT_EQ(f().height->maximum(), 1920);
  EXPECT_EQ(frame().has_alpha(), std::optional<bool>(true));
  const Rect window(recipe.window->x, recipe.window->y, recipe.window->w, recipe.window->h);
  EXPECT_EQ(w().preview_->rect(), window);
  EXPECT_TRUE(QFileInfo(frame().frame_path()).isFile());
  // The drawn picture is the program's own file: the row for the user's picture stays empty.
  EXPECT_EQ(f().frame->get(), QString());

  // Picking an own frame leaves the library, so its next draw cannot replace the user's frame.
  const QString own = fixtures::make_frame_png(path(QStringLiteral("own.png")));
  type_path(f().frame, own);
  // Typing a path must clear the selection as well as fill the row.
  EXPECT_TRUE(f().library->selected().isEmpty());
  EXPECT_EQ(f().frame->get(), own);
  EXPECT_EQ(frame()._current_rect(), Rect(90, 340, 900, 1240));
}

TEST_F(MainWindowFrameTest, DragsInEitherPreviewReachTheSlidersAndTheOtherPreviewWithoutEcho) {
  type_path(f().frame, fixtures::make_frame_png(path(QStringLiteral("frame.png"))));
  std::vector<Rect> enlarged_drags;
  PreviewWindow* enlarged = open_enlarged(&enlarged_drags);
  // The enlarged window was made by hand and has received nothing yet; this hands it the current
  // frame and rectangle before the mouse is used.
  w()._sync_preview();
  ASSERT_TRUE(test::previews_settled(w()));  // the press finds the rectangle where it is drawn
  // Taken after the sync, so a later difference can only come from something that happened during
  // the drag.
  const QString info_before = enlarged->info();
  PreviewSurface* surface = enlarged->canvas->canvas;
  // The rectangle shares its centre with the canvas, 90 + 900 / 2 = 540 and 340 + 1240 / 2 = 960,
  // so a press in the middle lands well inside it, far from its edges.
  const QPoint from(surface->width() / 2, surface->height() / 2);
  QTest::mousePress(surface, Qt::LeftButton, {}, from);
  QTest::mouseMove(surface, from + QPoint(10, 5));
  QTest::mouseMove(surface, from + QPoint(20, 10));
  // Released where the last move ended, so the release brings no motion of its own and the two
  // moves stay the whole drag.
  QTest::mouseRelease(surface, Qt::LeftButton, {}, from + QPoint(20, 10));

  // The test stops here on a wrong count, because back() on an empty list is undefined.
  ASSERT_EQ(enlarged_drags.size(), 2u);  // one per motion step, nothing echoed back
  const Rect dragged = enlarged_drags.back();
  // Without this the equalities below would also hold for a drag that moved nothing.
  EXPECT_NE(dragged, Rect(90, 340, 900, 1240));
  EXPECT_EQ(frame()._current_rect(), dragged);
  EXPECT_EQ(w().preview_->rect(), dragged);
  EXPECT_EQ(enlarged->canvas->rect(), dragged);
  EXPECT_EQ(enlarged->info(), info_before);  // no sync came back into the enlarged window

  // A drag in the main preview is mirrored into the enlarged one, again without a callback.
  ASSERT_TRUE(test::previews_settled(w()));
  PreviewSurface* main_surface = w().preview_->canvas;
  const QPoint centre(main_surface->width() / 2, main_surface->height() / 2);
  QTest::mousePress(main_surface, Qt::LeftButton, {}, centre);
  QTest::mouseMove(main_surface, centre - QPoint(15, 15));
  QTest::mouseRelease(main_surface, Qt::LeftButton, {}, centre - QPoint(15, 15));
  // Still the two entries of the first drag: a rectangle set from code in the enlarged canvas does
  // not emit rectDragged.
  EXPECT_EQ(enlarged_drags.size(), 2u);
  // The main drag has to leave the earlier rectangle, or the comparison with the enlarged preview
  // would prove nothing.
  EXPECT_NE(w().preview_->rect(), dragged);
  EXPECT_EQ(enlarged->canvas->rect(), w().preview_->rect());
  EXPECT_EQ(frame()._current_rect(), w().preview_->rect());
}

TEST_F(MainWindowFrameTest, TypedSliderValuesReachThePreviewAtOnce) {
  struct Case {
    // A pointer to a member, so each case names its control and the loop takes it from the freshly
    // collected set.
    SliderField* test::FrameControls::*field;
    const char* typed;
    Rect expected;
  };
  // The cases build on each other and depend on their order: each expected rectangle keeps the
  // values typed before it, so the width of 700 is still there when y is typed.
  const Case cases[] = {
      {&test::FrameControls::width, "700", {90, 340, 700, 1240}},
      {&test::FrameControls::height, "1000", {90, 340, 700, 1000}},
      {&test::FrameControls::x, "5", {5, 340, 700, 1000}},
      {&test::FrameControls::y, "9999", {5, 1920, 700, 1000}},  // clamped to the slider's range
  };
  for (const Case& c : cases) {
    type_value(f().*(c.field), QString::fromLatin1(c.typed));
    EXPECT_EQ(w().preview_->rect(), c.expected) << c.typed;
    EXPECT_EQ(frame()._current_rect(), c.expected) << c.typed;
  }
  // A record loaded from code is not taken for the user's change.
  AppSettings loaded;
  // Differs from the 700 typed above, so the section and the preview can be told apart: the
  // section takes 300 while the preview, which was not notified, keeps 700.
  loaded.video_w = 300;
  frame().load(loaded);
  EXPECT_EQ(frame()._current_rect().w, 300);
  EXPECT_EQ(w().preview_->rect().w, 700);
}

TEST_F(MainWindowFrameTest, CentringAndDetectionButtons) {
  // Moves the rectangle to the corner with its size unchanged, so the click has something to
  // correct and the size is seen to survive it.
  frame()._apply_rect(Rect(0, 0, 900, 1240));
  QTest::mouseClick(f().center, Qt::LeftButton);
  EXPECT_EQ(frame()._current_rect(), Rect(90, 340, 900, 1240));
  EXPECT_EQ(w().preview_->rect(), Rect(90, 340, 900, 1240));

  // An odd remainder rounds down: (1080 - 901) / 2 = 89.5 → 89.
  frame()._apply_rect(Rect(0, 0, 901, 1241));
  QTest::mouseClick(f().center, Qt::LeftButton);
  // The height rounds the same way: (1920 - 1241) / 2 = 339.5 gives 339.
  EXPECT_EQ(frame()._current_rect(), Rect(89, 339, 901, 1241));

  // Detection without a frame: a warning line, nothing changes.
  QTest::mouseClick(f().detect, Qt::LeftButton);
  EXPECT_TRUE(logged(w(), QStringLiteral("Escolha uma moldura primeiro."), theme::WARN));
  EXPECT_EQ(frame()._current_rect(), Rect(89, 339, 901, 1241));
}

TEST_F(MainWindowFrameTest, DetectionAppliesTheWindowAgainAndReportsWhatItFinds) {
  const QString png = fixtures::make_frame_png(path(QStringLiteral("f.png")), 1080, 1920,
                                               QRect(100, 300, 880, 1200));
  type_path(f().frame, png);
  // Overwrites the window found when the path was typed, so its return can only be the button's
  // work.
  frame()._apply_rect(Rect(0, 0, 500, 500));
  QTest::mouseClick(f().detect, Qt::LeftButton);
  EXPECT_EQ(frame()._current_rect(), Rect(100, 300, 880, 1200));
  EXPECT_EQ(w().preview_->rect(), Rect(100, 300, 880, 1200));

  // An opaque frame has no window: the rectangle stays, and so do canvas and ranges.
  const QString opaque =
      fixtures::make_picture(path(QStringLiteral("opaque.png")), 1080, 1920, QColor(10, 10, 10));
  f().frame->set(opaque);
  // Numbers that match neither the default nor the window detected before, so a reset to either
  // would show.
  frame()._apply_rect(Rect(1, 2, 300, 400));
  QTest::mouseClick(f().detect, Qt::LeftButton);
  EXPECT_TRUE(logged(w(),
                     QStringLiteral("Não achei uma área transparente — ajuste os sliders na mão."),
                     theme::WARN));
  EXPECT_EQ(frame()._current_rect(), Rect(1, 2, 300, 400));
}

TEST_F(MainWindowFrameTest, UnreadableFrameIsReportedAndChangesNothing) {
  // A readable frame of unusual size comes first: a failed read that fell back to the standard
  // canvas would turn 720 into 1080 and be noticed.
  type_path(f().frame, fixtures::make_frame_png(path(QStringLiteral("small.png")), 720, 1280,
                                                QRect(60, 200, 600, 840)));
  ASSERT_EQ(frame().canvas_size(), QSize(720, 1280));
  const Rect before = frame()._current_rect();
  QFile broken(path(QStringLiteral("broken.png")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a picture");
  // Closing writes the buffered bytes out, so the reader finds the bad content and not an empty
  // file.
  broken.close();

  // The order matters: the first round types the broken path, and the second presses the detect
  // button with that path still in the row.
  for (const bool detect : {false, true}) {
    if (detect) {
      QTest::mouseClick(f().detect, Qt::LeftButton);
    } else {
      type_path(f().frame, broken.fileName());
    }
    const auto lines = test::console_lines(*w().console_);
    ASSERT_FALSE(lines.empty());
    // The start of the line is compared and the rest left open, since the reason after the colon
    // depends on the reader.
    EXPECT_TRUE(lines.back().text.startsWith(QStringLiteral("não consegui ler a moldura: ")))
        << lines.back().text.toStdString();
    EXPECT_EQ(lines.back().colour, QColor(theme::DANGER));
    EXPECT_EQ(frame().canvas_size(), QSize(720, 1280));
    EXPECT_EQ(f().width->maximum(), 720);
    EXPECT_EQ(frame()._current_rect(), before);
  }
}

TEST_F(MainWindowFrameTest, AFrameTooLargeToReadSaysSoWithTheLimitWhenPicked) {
  // 6000 × 9000 × 4 bytes is above the image reader's limit; the picture itself is valid.
  const QString large = path(QStringLiteral("grande.png"));
  // A real ffmpeg draws the picture, one plain red frame at low compression to save time. Decoded
  // it takes 6000 × 9000 × 4 = 216,000,000 bytes, about 206 MB, though the file itself is small.
  const ProcessResult made = run_process(
      {fixtures::system_ffmpeg(), QStringLiteral("-v"), QStringLiteral("error"),
       QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
       QStringLiteral("color=c=red:s=6000x9000"), QStringLiteral("-frames:v"), QStringLiteral("1"),
       QStringLiteral("-compression_level"), QStringLiteral("1"), large},
      std::chrono::seconds(120));
  ASSERT_TRUE(made.succeeded()) << made.err_text().toStdString();
  type_path(f().frame, large);
  // The limit in the message is asked from the reader at run time, in megabytes, so the test holds
  // for whatever limit is set.
  EXPECT_TRUE(logged(w(),
                     QStringLiteral("não consegui ler a moldura: A imagem \"%1\" é grande demais "
                                    "para ler (6000×9000 pixels; o limite é de %2 MB).")
                         .arg(QDir::toNativeSeparators(large))
                         .arg(QImageReader::allocationLimit()),
                     theme::DANGER))
      << test::console_texts(*w().console_).join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainWindowFrameTest, CutOptionAndLibraryFramesReachThePreview) {
  // An opaque frame hides the video; with the cut option the window shows the sample through.
  const QString opaque =
      fixtures::make_picture(path(QStringLiteral("opaque.png")), 1080, 1920, QColor(200, 30, 60));
  // The row and the preview are filled separately: the row gives the section its frame, and
  // set_template gives the same picture to the preview with its canvas size.
  f().frame->set(opaque);
  w().preview_->set_template(opaque, QSize(1080, 1920));
  // Asks for a new drawing and waits until it is finished before reading the pixel, or the colour
  // could be that of the picture before the change. The middle pixel lies inside the default
  // rectangle, where the cut acts.
  const auto centre_colour = [&] {
    w().preview_->redraw();
    EXPECT_TRUE(test::previews_settled(w()));
    const QImage picture = w().preview_->canvas->picture();
    return picture.pixelColor(picture.width() / 2, picture.height() / 2);
  };
  EXPECT_TRUE(fixtures::near_colour(centre_colour(), QColor(200, 30, 60), 8));
  // Clicks near the left edge, on the box itself: a check box reacts on its mark and label, and
  // the middle of a wide one may be empty ground.
  QTest::mouseClick(f().cut, Qt::LeftButton, {}, QPoint(8, f().cut->height() / 2));
  ASSERT_TRUE(f().cut->isChecked());
  // The tolerance is wider here than above, 40 against 8, so the colour must have changed clearly
  // and not by a rounding difference.
  EXPECT_FALSE(fixtures::near_colour(centre_colour(), QColor(200, 30, 60), 40));
}

// Within every laid-out widget under `root`: its shown children lie inside it, apart from each
// other, and get at least the height they need. Each fault is one line of the result.
QStringList layout_faults(const QWidget& root) {
  QStringList faults;
  // Names a widget in a fault line by its class and accessible name, or by its object name when it
  // has none.
  const auto name = [](const QWidget* w) {
    const QString text = w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName();
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(w->metaObject()->className()), text);
  };
  // A stack of widgets still to be looked into, starting at the root, so the walk needs no
  // recursion.
  std::vector<const QWidget*> parents{&root};
  while (!parents.empty()) {
    const QWidget* parent = parents.back();
    parents.pop_back();
    std::vector<const QWidget*> shown;
    for (const QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Child windows are placed on the screen and not inside their parent. Visibility is asked
      // relative to the root, so the answer does not depend on the root itself being shown.
      if (child->isWindow() || !child->isVisibleTo(&root)) {
        continue;
      }
      shown.push_back(child);
      // The walk goes down only where a layout places the children; a widget without one is
      // measured itself, but its inner parts are left to it.
      if (child->layout() != nullptr) {
        parents.push_back(child);
      }
      // Both rectangles are in the parent's coordinates, so they compare directly; touching the
      // edge is allowed.
      if (!parent->rect().contains(child->geometry())) {
        faults.append(name(child) + QStringLiteral(" sticks out of ") + name(parent));
      }
      // What a layout grants at least: the set minimum, else the widget's own measure, within
      // a maximum set on purpose (entries of a fixed design height).
      const int measure = child->hasHeightForWidth() ? child->heightForWidth(child->width())
                                                     : child->minimumSizeHint().height();
      // For example, with no minimum set, a measure of 30 and a maximum of 28 need min(30, 28) =
      // 28, so an entry fixed at 28 is no fault. A set minimum of 40 would count as it is,
      // whatever the measure.
      const int needed = child->minimumHeight() > 0 ? child->minimumHeight()
                                                    : std::min(measure, child->maximumHeight());
      if (child->height() < needed) {
        faults.append(QStringLiteral("%1 squeezed to %2 of %3 px")
                          .arg(name(child))
                          .arg(child->height())
                          .arg(needed));
      }
    }
    // Compares each pair of siblings once, as j starts after i. Neighbours that merely touch do
    // not intersect: one covering columns 0 to 9 and one starting at 10 are apart.
    for (size_t i = 0; i < shown.size(); ++i) {
      for (size_t j = i + 1; j < shown.size(); ++j) {
        if (shown[i]->geometry().intersects(shown[j]->geometry())) {
          faults.append(name(shown[i]) + QStringLiteral(" overlaps ") + name(shown[j]));
        }
      }
    }
  }
  return faults;
}

TEST_F(MainWindowFrameTest, NoControlOfTheFrameCardOverlapsAnotherAtEachLibraryFrame) {
  // Climbs from the library control to the nearest Card around it, which makes the check
  // independent of the widgets in between. Without such a parent the loop ends at null and the
  // test stops.
  const QWidget* card = f().library->parentWidget();
  while (card != nullptr && qobject_cast<const Card*>(card) == nullptr) {
    card = card->parentWidget();
  }
  ASSERT_NE(card, nullptr);
  QStringList recipes{QString()};  // none chosen first
  for (const library::Recipe& recipe : library::TEMPLATES) {
    recipes.append(recipe.id);
  }
  for (const QString& id : recipes) {
    f().library->select(id, {}, false);
    // The layouts settle through posted layout requests, the scroll area's last.
    for (int round = 0; round < 5; ++round) {
      // Handling one request can post another for the parent layout, so a single pass may leave
      // old geometry behind. The five rounds bound the wait.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QCoreApplication::processEvents();
    }
    const QStringList faults = layout_faults(*card);
    // A fault does not end the loop, so one run reports the faulty layouts of all the frames, each
    // under its recipe's id.
    EXPECT_TRUE(faults.isEmpty()) << "frame " << id.toStdString() << ":\n"
                                  << faults.join(QLatin1Char('\n')).toStdString();
  }
}

}  // namespace
}  // namespace cadrilumen::ui
