// The main window's remembered settings offscreen: the record written back into the controls at
// start (the odd and broken values included), every control surviving a restart, and the
// presets card (load, save under a name, the replace question, the reserved name, delete).
#include "ui/main_window.h"
#include "ui/sections/watermark_section.h"
#include "window_probe.h"

#include "core/scanner.h"
#include "fixtures.h"
#include "media/library.h"
#include "run/run_plan.h"
#include "scoped_config.h"
#include "screenshot.h"
#include "section_controls.h"
#include "settings/presets.h"
#include "settings/settings.h"
#include "settings/tour_state.h"
#include "theme/theme.h"
#include "ui/widgets/askname.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/console.h"
#include "ui/widgets/framelib.h"
#include "ui/widgets/preview.h"
#include "ui/widgets/videolist.h"
#include "window_checks.h"
#include "window_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#if !defined(Q_OS_WIN)
#include <sys/resource.h>
#endif

#include <csignal>

#include <functional>
#include <map>
#include <memory>

namespace cadrilumen::ui {
namespace {

using fixtures::ScopedConfigDir;

using test::answer_next_box;
using test::answer_prompt;
using test::BoxSeen;
using test::console_lines;
using test::menu_items;

// Checks that the main window turns the settings record on disk into control values and back, and
// that its presets card stores, loads and deletes looks. A test writes a record, opens a window
// that reads it, then inspects or operates the controls and reads back what was stored.
// MainWindowSettingsTest supplies the fake ffmpeg folder and the helpers that open windows;
// MainWindowPresetsTest extends it with one window held for the whole test. The record and the
// presets file are shared by the windows of a test, which is how a restart is played: one window
// ends and another opens on the same files. The record therefore has to be on disk before a window
// is built.
bool logged(const MainWindow& window, const QString& text, QLatin1String colour) {
  return test::logged(*test::probe(window).console(), text, colour);
}

// A path that can't be opened, a folder for instance, gives an empty array just like an empty
// file, so comparing two results tells nothing about such a path.
QByteArray file_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MainWindowSettingsTest : public test::WindowFixture<MainWindow> {
 protected:
  // The base fixture is set up first because path() is used right after it.
  void SetUp() override {
    WindowFixture::SetUp();
    // Every test encode succeeds: the detection finds NVENC and the CPU encoder.
    tools_ =
        test::fake_ffmpeg_tools(path(QStringLiteral("tools")), QStringLiteral("h264_nvenc"), 0);
  }

  // The record the window starts from: the defaults with the fake tools' folder.
  AppSettings remembered() const {
    // Starting from the defaults keeps each test's record down to the fields it changes. With the
    // folder preset, the window's encoder test meets the fake tools and not whatever the machine
    // has installed.
    AppSettings settings;
    settings.ffmpeg_dir = tools_;
    return settings;
  }

  // A shown window started from `settings` saved as the remembered record.
  std::unique_ptr<MainWindow> open(const AppSettings& settings) {
    // Saving comes first: the window reads the record while it is being built, so a later save
    // would not reach its controls.
    save(settings);
    return open_saved();
  }

  // A shown window started from the record on disk as it is.
  static std::unique_ptr<MainWindow> open_saved() { return test::shown_window(); }

  // Tests that pick an encoder by its label wait for this first, because the menu's entries depend
  // on which encoders were found to work.
  static bool detection_done(MainWindow& window) { return test::encoder_test_done(window); }

  // A folder `name` with two videos, one in a sub-folder; returns its path.
  QString input_folder(const QString& name) const {
    // The second video lies one level down, so a listing of two also proves that sub-folders are
    // searched. The files hold just the word "video": enough for listing by name, not for
    // encoding.
    for (const QString& video : {QStringLiteral("a.mp4"), QStringLiteral("sub/b.mov")}) {
      const QString file = QDir(path(name)).filePath(video);
      // QFile does not create folders, so the parent has to exist before open().
      QDir().mkpath(QFileInfo(file).path());
      QFile out(file);
      // EXPECT and not ASSERT, since googletest's fatal checks can't be used in a function that
      // returns a value.
      EXPECT_TRUE(out.open(QIODevice::WriteOnly));
      out.write("video");
    }
    return path(name);
  }

  // Folder of the fake tools, filled in SetUp() and read by remembered(). It has to be set before
  // any record is built.
  QString tools_;
};

// ---- Restore ------------------------------------------------------------------------------------

// One remembered record and what the window makes of it: `check` runs right after construction
// (before the event pump ran), `stored` on the record saved afterwards.
struct RestoreCase {
  const char* name;
  // Edits the record that remembered() returns, so a case names just the fields it is about.
  std::function<void(AppSettings&)> remember;
  std::function<void(MainWindow&)> check;
  std::function<void(const AppSettings&)> stored;
};

// Runs each case as a full round trip: default record, the case's edits, a window built on it, the
// checks on the controls, a forced save, and the checks on the saved record. The two sets of
// checks are apart because a control may hold a value that is changed again on saving, as with the
// rounded opacity.
TEST_F(MainWindowSettingsTest, RememberedValuesComeBackIntoTheControls) {
  // This folder is not created anywhere in the test, so the record points at nothing.
  const QString missing_folder = path(QStringLiteral("gone"));
  const QString input = input_folder(QStringLiteral("entrada"));
  // Larger than the standard 1080 by 1920 canvas, so the cases that use it can tell whether the
  // ranges and the canvas follow the picture.
  const QString big_frame = fixtures::make_frame_png(path(QStringLiteral("big.png")), 1440, 2560,
                                                     QRect(100, 300, 1200, 2000));
  const std::vector<RestoreCase> cases = {
      {"a speed preset not offered shows fast and is stored as fast",
       [](AppSettings& s) { s.preset = QStringLiteral("veryslow"); },
       [](MainWindow& w) {
         EXPECT_EQ(test::output_controls(w).speed->currentText(), QStringLiteral("fast"));
       },
       [](const AppSettings& s) { EXPECT_EQ(s.preset, QStringLiteral("fast")); }},
      {"working encoders keep the known ids in order",
       [](AppSettings& s) { s.encoders_ok = QStringLiteral("h264_nvenc,foo,,libx264"); },
       [](MainWindow& w) {
         // "h264_nvenc,foo,,libx264" splits into four entries; the unknown "foo" and the empty one
         // between the commas drop out, and the other two keep their order.
         EXPECT_EQ(test::config_controls(w).section->encoders_ok(),
                   (QStringList{QStringLiteral("h264_nvenc"), QStringLiteral("libx264")}));
         // The automatic choice heads the menu, followed by one label for each encoder that was
         // kept.
         EXPECT_EQ(menu_items(*test::config_controls(w).encoder),
                   (QStringList{ConfigSection::AUTO_LABEL, QStringLiteral("GPU NVIDIA — NVENC"),
                                QStringLiteral("CPU — libx264 (compatibilidade máxima)")}));
       },
       [](const AppSettings& s) {
         EXPECT_EQ(s.encoders_ok, QStringLiteral("h264_nvenc,libx264"));
       }},
      {"an empty encoder shows the automatic choice", [](AppSettings& s) { s.encoder.clear(); },
       [](MainWindow& w) {
         // Label and preference are checked separately: the menu shows a text for people, while
         // encoder_pref() gives the id that is stored.
         EXPECT_EQ(test::config_controls(w).encoder->currentText(), ConfigSection::AUTO_LABEL);
         EXPECT_EQ(test::config_controls(w).section->encoder_pref(), QStringLiteral("auto"));
       },
       [](const AppSettings& s) { EXPECT_EQ(s.encoder, QStringLiteral("auto")); }},
      {"a remembered encoder is the menu's choice",
       [](AppSettings& s) {
         s.encoders_ok = QStringLiteral("h264_nvenc,libx264");
         s.encoder = QStringLiteral("libx264");
       },
       [](MainWindow& w) {
         EXPECT_EQ(test::config_controls(w).encoder->currentText(),
                   QStringLiteral("CPU — libx264 (compatibilidade máxima)"));
       },
       [](const AppSettings& s) { EXPECT_EQ(s.encoder, QStringLiteral("libx264")); }},
      {"a manual mark shows the manual entry and stores bottom",
       [](AppSettings& s) {
         // The manual flag wins over the named position: "top" is remembered here, yet the menu
         // shows the manual entry and the saved position falls back to "bottom".
         s.wm_manual = true;
         s.wm_position = QStringLiteral("top");
       },
       [](MainWindow& w) {
         EXPECT_EQ(test::watermark_controls(w).position->currentText(), MANUAL_LABEL);
       },
       [](const AppSettings& s) {
         EXPECT_TRUE(s.wm_manual);
         EXPECT_EQ(s.wm_position, QStringLiteral("bottom"));
       }},
      {"a placed mark shows its label",
       [](AppSettings& s) { s.wm_position = QStringLiteral("left"); },
       [](MainWindow& w) {
         EXPECT_EQ(test::watermark_controls(w).position->currentText(), QStringLiteral("Esquerda"));
       },
       [](const AppSettings& s) {
         EXPECT_FALSE(s.wm_manual);
         EXPECT_EQ(s.wm_position, QStringLiteral("left"));
       }},
      {"an unknown position shows Inferior",
       [](AppSettings& s) { s.wm_position = QStringLiteral("upper-left"); },
       [](MainWindow& w) {
         EXPECT_EQ(test::watermark_controls(w).position->currentText(), QStringLiteral("Inferior"));
       },
       [](const AppSettings& s) { EXPECT_EQ(s.wm_position, QStringLiteral("bottom")); }},
      {"opacity and scale to two decimals and rotation to one, halves to even",
       [](AppSettings& s) {
         // These three values are exact in binary, so they are true ties between two neighbours
         // and show which way a half goes.
         s.wm_opacity = 0.625;
         s.wm_scale = 1.125;
         s.wm_rotation = 12.25;
       },
       [](MainWindow& w) {
         EXPECT_EQ(test::watermark_controls(w).opacity->get(),
                   0.625);  // the slider itself keeps the value
         EXPECT_EQ(test::watermark_controls(w).rotation->get(), 12.25);
       },
       [](const AppSettings& s) {
         // Rounding happens on the way to the record, not in the slider. 0.625 lies midway between
         // 0.62 and 0.63 and goes to the even digit, 0.62; 1.125 goes to 1.12 the same way.
         EXPECT_EQ(s.wm_opacity, 0.62);
         EXPECT_EQ(s.wm_scale, 1.12);
         // 12.25 goes to 12.2, again the even neighbour. The -0.35 of the next case only looks
         // like a tie: multiplying it by ten first would give exactly -3.5 and round to -0.4, so
         // the rounding has to go by the stored value.
         EXPECT_EQ(s.wm_rotation, 12.2);
       }},
      {"a rotation just under a half rounds down",
       [](AppSettings& s) { s.wm_rotation = -0.35; },  // -0.34999… in binary
       [](MainWindow&) {}, [](const AppSettings& s) { EXPECT_EQ(s.wm_rotation, -0.3); }},
      {"values outside the sliders are clamped",
       [](AppSettings& s) {
         // One value above its range, one below and one far outside. Each should land on the
         // nearest limit: 99 on CRF_MAX, 0 workers on 1, opacity 7 on WM_OPACITY_MAX.
         s.crf = 99;
         s.workers = 0;
         s.wm_opacity = 7;
       },
       [](MainWindow& w) {
         EXPECT_EQ(test::output_controls(w).crf->get(), CRF_MAX);
         EXPECT_EQ(test::config_controls(w).workers->get(), 1);
       },
       [](const AppSettings& s) {
         EXPECT_EQ(s.crf, CRF_MAX);
         EXPECT_EQ(s.workers, 1);
         EXPECT_EQ(s.wm_opacity, WM_OPACITY_MAX);
       }},
      {"the text mark shows its text entry",
       [](AppSettings& s) {
         s.wm_enabled = true;
         s.wm_kind = QStringLiteral("text");
         s.wm_text = QStringLiteral("@perfil");
       },
       [](MainWindow& w) {
         // isHidden() looks at the widget's own state, so the answer does not depend on whether
         // its parents are on screen at this moment.
         EXPECT_FALSE(test::watermark_controls(w).body->isHidden());
         EXPECT_TRUE(test::watermark_controls(w).kind_text->isChecked());
         EXPECT_EQ(test::watermark_controls(w).text->text(), QStringLiteral("@perfil"));
       },
       [](const AppSettings& s) {
         EXPECT_TRUE(s.wm_enabled);
         EXPECT_EQ(s.wm_kind, QStringLiteral("text"));
       }},
      {"an unknown kind is an image mark",
       [](AppSettings& s) { s.wm_kind = QStringLiteral("video"); },
       [](MainWindow& w) { EXPECT_TRUE(test::watermark_controls(w).kind_image->isChecked()); },
       [](const AppSettings& s) { EXPECT_EQ(s.wm_kind, QStringLiteral("image")); }},
      {"a remembered input folder lists its videos again",
       [&](AppSettings& s) { s.input_dir = input; },
       [&](MainWindow& w) {
         EXPECT_EQ(test::videos_section(w).input_root(), std::optional<QString>(input));
         // find_videos() serves as the reference for content and order. The count of 2 below
         // guards against two empty lists passing as equal.
         EXPECT_EQ(test::videos_controls(w).list->videos(), find_videos(input));
         EXPECT_EQ(test::videos_controls(w).list->videos().size(), 2);
         EXPECT_FALSE(logged(w, QStringLiteral("2 vídeo(s) carregado(s) de entrada."),
                             theme::SUCCESS));  // reloaded without a word
       },
       [&](const AppSettings& s) { EXPECT_EQ(s.input_dir, input); }},
      {"a missing input folder is forgotten without a word",
       [&](AppSettings& s) { s.input_dir = missing_folder; },
       [](MainWindow& w) {
         // The root is an optional, so a forgotten folder shows as no value and not as an empty
         // path.
         EXPECT_FALSE(test::videos_section(w).input_root());
         EXPECT_TRUE(test::videos_controls(w).list->videos().isEmpty());
         // "Without a word" is judged by colour: lines may be present from the start-up, but none
         // in the warning or error colour.
         for (const auto& [line, colour] : console_lines(*test::probe(w).console())) {
           EXPECT_NE(colour, QColor(theme::WARN)) << line.toStdString();
           EXPECT_NE(colour, QColor(theme::DANGER)) << line.toStdString();
         }
       },
       [](const AppSettings& s) { EXPECT_EQ(s.input_dir, QString()); }},
      {"a built-in frame that no longer exists gives way to the remembered picture",
       [&](AppSettings& s) {
         // No recipe has this id, so the library selects nothing and the picture named beside it
         // decides the canvas.
         s.library_id = QStringLiteral("retirada");
         s.template_path = big_frame;
       },
       [](MainWindow& w) {
         EXPECT_EQ(test::frame_controls(w).library->selected(), QString());
         EXPECT_EQ(test::frame_section(w).canvas_size(), QSize(1440, 2560));
       },
       [](const AppSettings& s) { EXPECT_EQ(s.library_id, QString()); }},
      {"a rectangle on a frame larger than the start-up ranges comes back whole",
       [&](AppSettings& s) {
         s.template_path = big_frame;
         // x 1300 plus width 1200 reaches 2500, far past the 1440 wide canvas. The rectangle is
         // expected back exactly as stored, not fitted into the frame.
         s.video_x = 1300;
         s.video_y = 2400;
         s.video_w = 1200;
         s.video_h = 2000;
       },
       [](MainWindow& w) {
         EXPECT_EQ(test::frame_section(w)._current_rect(), Rect(1300, 2400, 1200, 2000));
         EXPECT_EQ(test::frame_section(w).canvas_size(), QSize(1440, 2560));
         // The sliders clamp what lies outside their range, so the ranges have to grow to the
         // frame's size before the remembered numbers go in; otherwise a value such as y 2400
         // would be cut.
         EXPECT_EQ(test::frame_controls(w).width->maximum(), 1440);
         EXPECT_EQ(test::frame_controls(w).y->maximum(), 2560);
         EXPECT_EQ(test::probe(w).preview()->rect(), Rect(1300, 2400, 1200, 2000));
       },
       [](const AppSettings& s) {
         EXPECT_EQ(s.video_x, 1300);
         EXPECT_EQ(s.video_h, 2000);
       }},
  };
  // The trace names the case in each failure, which matters because the checks sit in lambdas far
  // from this loop.
  for (const RestoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings settings = remembered();
    c.remember(settings);
    auto window = open(settings);
    c.check(*window);
    // Forces a save, so that `stored` sees the window's own record and not the one open() wrote a
    // moment earlier.
    window->_persist();
    c.stored(test::saved_settings(*window));
    // The window ends before the next case overwrites the shared record.
    window.reset();
  }
}

// Starts from a record that names a built-in frame, its field values and a drawing that is gone.
// The window has to draw the frame anew, and the result is compared pixel by pixel with a direct
// rendering of the same recipe.
TEST_F(MainWindowSettingsTest, RememberedLibraryFrameIsDrawnAgainWithItsValues) {
  const library::Recipe* recipe = nullptr;
  QString field;
  for (const library::Recipe& candidate : library::TEMPLATES) {
    for (const library::FieldSpec& candidate_field : candidate.fields) {
      // The loops run on after a hit; the null check is what keeps the first text field found,
      // together with the recipe it belongs to.
      if (candidate_field.kind == QLatin1String("text") && recipe == nullptr) {
        recipe = &candidate;
        field = candidate_field.id;
      }
    }
  }
  ASSERT_NE(recipe, nullptr);
  // Accented letters show that the values survive the trip through the record's text form and back
  // through FrameLibrary::parse().
  const library::Values values{{field, QStringLiteral("LOJA ÁGUA 42")}};
  AppSettings settings = remembered();
  settings.library_id = recipe->id;
  settings.library_values = dump_library_values(values, {field});
  settings.template_path = path(QStringLiteral("stale.png"));  // the old drawing, gone
  // Set on purpose against the outcome: the recipe's drawing brings its own state, and the cut box
  // is expected unchecked further down.
  settings.cut_window = true;
  auto window = open(settings);

  EXPECT_EQ(test::frame_controls(*window).library->selected(), recipe->id);
  EXPECT_EQ(test::frame_controls(*window).library->values().value(field),
            QStringLiteral("LOJA ÁGUA 42"));
  // The drawing arrives after construction, so the test pumps events until the frame path is one
  // of the library's generated files. Going on earlier would read the stale path.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return test::frame_controls(*window).section->frame_path().contains(
            QStringLiteral("cadrilumen_tpl_"));
      },
      15000));
  const QImage drawn(test::frame_controls(*window).section->frame_path());
  // The library says which frame is in use; the row for the user's own picture stays empty.
  EXPECT_EQ(test::frame_controls(*window).frame->get(), QString());
  const QImage expected(library::render(*recipe, values, path(QStringLiteral("expected.png"))));
  // Two null images compare equal, so a failed reference rendering would let the comparison below
  // pass without proof.
  ASSERT_FALSE(expected.isNull());
  // Both sides are brought to one pixel format, so a difference in how the images are held in
  // memory does not count as a difference in the picture.
  EXPECT_EQ(drawn.convertToFormat(QImage::Format_ARGB32),
            expected.convertToFormat(QImage::Format_ARGB32));
  // The recipe's own drawing: a standard canvas, its window, no cut.
  EXPECT_EQ(test::frame_section(*window).canvas_size(), QSize(1080, 1920));
  EXPECT_EQ(test::frame_section(*window)._current_rect(),
            Rect(recipe->window->x, recipe->window->y, recipe->window->w, recipe->window->h));
  EXPECT_FALSE(test::frame_controls(*window).cut->isChecked());
  const AppSettings stored = test::saved_settings(*window);
  EXPECT_EQ(stored.library_id, recipe->id);
  EXPECT_EQ(FrameLibrary::parse(stored.library_values).value(field),
            QStringLiteral("LOJA ÁGUA 42"));
  EXPECT_EQ(stored.template_path, test::frame_controls(*window).section->frame_path());
}

// ---- Every control survives a restart
// ------------------------------------------------------------

// Every control of the window as text, for comparing one window with another.
QStringList controls(MainWindow& w) {
  // Seventeen significant digits tell any two different doubles apart, so a slider that came back
  // slightly off shows up in the text.
  const auto number = [](SliderField* field) { return QString::number(field->get(), 'g', 17); };
  const auto flag = [](QAbstractButton* box) {
    return box->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
  };
  // Each entry carries its control's name, so a failed comparison says which control differs. The
  // order is fixed because the restart test compares the lists index by index. A new control
  // belongs here and also needs a change in that test.
  return {
      QStringLiteral("input=") + test::videos_section(w).input_root().value_or(QString()),
      QStringLiteral("videos=") + test::videos_controls(w).list->videos().join(QLatin1Char('|')),
      QStringLiteral("output=") + test::output_controls(w).folder->get(),
      QStringLiteral("frame=") + test::frame_controls(w).section->frame_path(),
      QStringLiteral("w=") + number(test::frame_controls(w).width),
      QStringLiteral("h=") + number(test::frame_controls(w).height),
      QStringLiteral("x=") + number(test::frame_controls(w).x),
      QStringLiteral("y=") + number(test::frame_controls(w).y),
      QStringLiteral("cut=") + flag(test::frame_controls(w).cut),
      QStringLiteral("mark=") + flag(test::watermark_controls(w).on),
      QStringLiteral("kind=") + test::watermark_controls(w).section->_wm_kind_label(),
      QStringLiteral("image=") + test::watermark_controls(w).image->get(),
      QStringLiteral("text=") + test::watermark_controls(w).text->text(),
      QStringLiteral("position=") + test::watermark_controls(w).position->currentText(),
      QStringLiteral("opacity=") + number(test::watermark_controls(w).opacity),
      QStringLiteral("scale=") + number(test::watermark_controls(w).scale),
      QStringLiteral("rotation=") + number(test::watermark_controls(w).rotation),
      QStringLiteral("over=") + flag(test::watermark_controls(w).over),
      QStringLiteral("crf=") + number(test::output_controls(w).crf),
      QStringLiteral("speed=") + test::output_controls(w).speed->currentText(),
      QStringLiteral("session=") + flag(test::output_controls(w).session),
      QStringLiteral("skip=") + flag(test::output_controls(w).skip),
      QStringLiteral("ffmpeg=") + test::config_controls(w).ffmpeg_folder->get(),
      QStringLiteral("encoder=") + test::config_controls(w).encoder->currentText(),
      QStringLiteral("workers=") + number(test::config_controls(w).workers),
      QStringLiteral("live=") + flag(test::config_controls(w).live),
  };
}

// Changes the controls as a user would, closes the window and compares a new window's controls
// with the old ones. The values go in through the widgets, so the path from each control to the
// record is covered as well.
TEST_F(MainWindowSettingsTest, EveryControlSurvivesARestart) {
  const QString frame = fixtures::make_frame_png(path(QStringLiteral("frame.png")), 720, 1280,
                                                 QRect(60, 200, 600, 840));
  const QString mark =
      fixtures::make_picture(path(QStringLiteral("mark.png")), 40, 20, QColor(theme::ACCENT));
  const QString other_tools =
      test::fake_ffmpeg_tools(path(QStringLiteral("other tools")), QStringLiteral("h264_nvenc"), 0);
  auto window = open(remembered());
  // Taken before anything is touched; it is the measure for whether the test really changed each
  // control.
  const QStringList defaults = controls(*window);
  ASSERT_TRUE(detection_done(*window));

  test::load_folder(*window, input_folder(QStringLiteral("vídeos do cliente")));
  test::enter_path(test::output_controls(*window).folder, path(QStringLiteral("saída")));
  test::enter_path(test::frame_controls(*window).frame, frame);
  test::enter_value(test::frame_controls(*window).width, QStringLiteral("500"));
  test::enter_value(test::frame_controls(*window).height, QStringLiteral("700"));
  test::enter_value(test::frame_controls(*window).x, QStringLiteral("33"));
  test::enter_value(test::frame_controls(*window).y, QStringLiteral("44"));
  test::frame_controls(*window).cut->click();
  test::watermark_controls(*window).on->click();
  // The picture is entered while the image mark is still chosen. Switching to the text mark on the
  // next line hides the picture row, as the check after the restart shows.
  test::enter_path(test::watermark_controls(*window).image, mark);
  test::watermark_controls(*window).kind_text->click();
  test::watermark_controls(*window).text->setFocus();
  QTest::keyClicks(test::watermark_controls(*window).text, QStringLiteral("@loja"));
  test::pick(test::watermark_controls(*window).position, QStringLiteral("Direita"));
  test::enter_value(test::watermark_controls(*window).opacity, QStringLiteral("0.45"));
  test::enter_value(test::watermark_controls(*window).scale, QStringLiteral("1.75"));
  test::enter_value(test::watermark_controls(*window).rotation, QStringLiteral("-12.5"));
  test::watermark_controls(*window).over->click();
  test::enter_value(test::output_controls(*window).crf, QStringLiteral("19"));
  test::pick(test::output_controls(*window).speed, QStringLiteral("slow"));
  test::output_controls(*window).session->click();
  test::output_controls(*window).skip->click();
  test::enter_path(test::config_controls(*window).ffmpeg_folder, other_tools);
  test::pick(test::config_controls(*window).encoder,
             QStringLiteral("CPU — libx264 (compatibilidade máxima)"));
  test::enter_value(test::config_controls(*window).workers, QStringLiteral("3"));
  test::config_controls(*window).live->click();

  const QStringList set = controls(*window);
  // A control left at its default would survive a restart even if it were not stored at all, so
  // each entry has to differ before the comparison means anything.
  for (int i = 0; i < set.size(); ++i) {
    EXPECT_NE(set[i], defaults[i]) << "not changed by the test: " << set[i].toStdString();
  }
  // No explicit save is made here: whatever the next window shows was stored by the window itself,
  // through the edits or its closing.
  window->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
  window.reset();

  auto again = open_saved();
  // Compared directly after the start and once more after the encoder test, so that the test's
  // result is shown to leave the restored choices alone.
  EXPECT_EQ(controls(*again), set);
  EXPECT_FALSE(test::probe(*again).live_preview());
  EXPECT_EQ(test::config_controls(*again).section->encoder_pref(), QStringLiteral("libx264"));
  EXPECT_FALSE(test::watermark_controls(*again).text_wrap->isHidden());
  EXPECT_TRUE(test::watermark_controls(*again).image->isHidden());
  ASSERT_TRUE(detection_done(*again));
  EXPECT_EQ(controls(*again), set);
}

TEST_F(MainWindowSettingsTest, ALibraryFrameWithEditedFieldsSurvivesARestart) {
  // The test relies on the last recipe having at least one text field; the check after the loop
  // stops it otherwise.
  const library::Recipe& recipe = library::TEMPLATES.back();
  library::Values values;
  for (const library::FieldSpec& field : recipe.fields) {
    if (field.kind == QLatin1String("text")) {
      // The field's id is part of its text, so values that came back under the wrong field would
      // be noticed.
      values.insert(field.id, QStringLiteral("campo %1").arg(field.id));
    }
  }
  ASSERT_FALSE(values.isEmpty());
  auto window = open(remembered());
  test::frame_controls(*window).library->select(recipe.id, values);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return test::frame_controls(*window).section->frame_path().contains(
            QStringLiteral("cadrilumen_tpl_"));
      },
      15000));
  test::enter_value(test::frame_controls(*window).height,
                    QStringLiteral("1500"));  // the recipe's window, then moved
  // Read from the library and not from `values`, so the reference is what the first window really
  // showed.
  const library::Values shown = test::frame_controls(*window).library->values();
  const Rect rect = test::frame_section(*window)._current_rect();
  window->close();
  window.reset();

  auto again = open_saved();
  EXPECT_EQ(test::frame_controls(*again).library->selected(), recipe.id);
  EXPECT_EQ(test::frame_controls(*again).library->values(), shown);
  // Until the frame is drawn again the remembered rectangle stands; the drawn frame then puts
  // the recipe's window back, as choosing the recipe does.
  EXPECT_EQ(test::frame_section(*again)._current_rect(), rect);
  const Rect hole(recipe.window->x, recipe.window->y, recipe.window->w, recipe.window->h);
  // If the moved rectangle equalled the recipe's window, the wait below would succeed at once and
  // prove nothing about the redraw. The height of 1500 entered above must therefore differ from
  // the recipe's.
  ASSERT_NE(rect, hole);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return test::frame_section(*again)._current_rect() == hole; }, 15000));
  const QImage expected(library::render(recipe, values, path(QStringLiteral("expected.png"))));
  EXPECT_EQ(QImage(test::frame_controls(*again).section->frame_path())
                .convertToFormat(QImage::Format_ARGB32),
            expected.convertToFormat(QImage::Format_ARGB32));
}

// ---- Presets ------------------------------------------------------------------------------------

class MainWindowPresetsTest : public MainWindowSettingsTest {
 protected:
  // The base comes first, since remembered() needs the tools folder it prepares. The window that
  // opens here starts with no presets unless a test saves some and reopens or refreshes.
  void SetUp() override {
    MainWindowSettingsTest::SetUp();
    window_ = open(remembered());
  }
  // googletest calls this before the destructors, so the window goes while the rest of the fixture
  // is still whole.
  void TearDown() override { window_.reset(); }

  MainWindow& w() { return *window_; }

  // Saves the window's look under `name` through "Salvar como…".
  void save_as(const QString& name) {
    // The answer is arranged before the click, because the click does not return while the prompt
    // is open. For a name already taken, or a save that fails, the caller must also arrange the
    // message box's answer before calling this.
    answer_prompt(window_.get(), name);
    test::presets_controls(w()).save->click();
  }

  // Replaced by tests that need a restart, and null for the moment between the two windows.
  std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowPresetsTest, CardStartsWithNoPresetShownAndDeleteDisabled) {
  // Saved in the order b, A and expected as A, b, so the menu has to sort the names and not list
  // them as they were added.
  save_preset(QStringLiteral("b"), AppSettings());
  save_preset(QStringLiteral("A"), AppSettings());
  // The presets were written behind the card's back. A new window reads the file afresh, and the
  // old one is ended first.
  window_.reset();
  window_ = open_saved();
  EXPECT_EQ(menu_items(*test::presets_controls(w()).menu),
            (QStringList{NO_PRESET, QStringLiteral("A"), QStringLiteral("b")}));
  EXPECT_EQ(test::presets_controls(w()).menu->currentText(), NO_PRESET);
  EXPECT_FALSE(test::presets_controls(w()).remove->isEnabled());
  auto* save_button = w().findChild<QPushButton*>(QStringLiteral("btn_save_preset"));
  ASSERT_NE(save_button, nullptr);
  EXPECT_EQ(save_button->text(), QStringLiteral("Salvar como…"));
  EXPECT_EQ(test::presets_controls(w()).remove->text(), QStringLiteral("Excluir"));
}

TEST_F(MainWindowPresetsTest, TheWheelOverTheMenuLoadsNothing) {
  AppSettings look;
  look.crf = 30;
  save_preset(QStringLiteral("Cliente"), look);
  // save_preset() changes just the file; the card has to be told to list it again before the menu
  // offers the new name.
  test::presets_controls(w()).section->_refresh_presets();
  const QPoint centre = test::presets_controls(w()).menu->rect().center();
  // A vertical angle of -120 is one notch downwards, which moves an ordinary combo box to its next
  // entry. Here that would be "Cliente", and its look would be loaded.
  QWheelEvent wheel(centre, test::presets_controls(w()).menu->mapToGlobal(centre), QPoint(),
                    QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // sendEvent() delivers before it returns, so the checks can follow without waiting.
  QApplication::sendEvent(test::presets_controls(w()).menu, &wheel);
  EXPECT_EQ(test::presets_controls(w()).menu->currentText(), NO_PRESET);
  // The preset holds 30, so 23 shows that its look was not applied.
  EXPECT_EQ(test::output_controls(w()).crf->get(), 23);
}

// Builds a preset with both look fields and fields that belong to the machine, sets the window's
// own folders and choices, then picks the preset. The look must follow the preset while the rest
// keeps what the window had.
TEST_F(MainWindowPresetsTest, LoadingAPresetChangesTheLookOnly) {
  AppSettings look;
  look.video_x = 11;
  look.video_y = 22;
  look.video_w = 333;
  look.video_h = 444;
  look.cut_window = true;
  look.wm_enabled = true;
  look.wm_kind = QStringLiteral("text");
  look.wm_text = QStringLiteral("@cliente");
  look.wm_position = QStringLiteral("top");
  look.wm_opacity = 0.35;
  look.crf = 28;
  look.preset = QStringLiteral("veryfast");
  // Folders and machine choices stored in a preset by hand are not part of it.
  look.output_dir = path(QStringLiteral("elsewhere"));
  look.workers = 4;
  look.skip_existing = false;
  look.session_folder = false;
  look.ffmpeg_dir = path(QStringLiteral("nowhere"));
  look.encoder = QStringLiteral("h264_nvenc");
  look.live_preview = false;
  // The whole record is written straight to the presets file so that the extra fields are really
  // there. A preset saved through the card holds PRESET_FIELDS alone and could not test that they
  // are ignored.
  Json presets = Json::object();
  presets["Cliente"] = look.to_dict();
  _write_presets(presets);
  test::presets_controls(w()).section->_refresh_presets();

  // The CPU encoder is picked below, so its entry must be in the menu by then.
  ASSERT_TRUE(detection_done(w()));
  const QString input = input_folder(QStringLiteral("entrada"));
  test::load_folder(w(), input);
  const QStringList videos = test::videos_controls(w()).list->videos();
  test::enter_path(test::output_controls(w()).folder, path(QStringLiteral("saída")));
  // 3 here against 4 in the preset, so a wrongly applied field would be visible.
  test::enter_value(test::config_controls(w()).workers, QStringLiteral("3"));
  test::output_controls(w()).skip->click();
  test::pick(test::config_controls(w()).encoder,
             QStringLiteral("CPU — libx264 (compatibilidade máxima)"));
  const QString output = test::output_controls(w()).folder->get();

  test::pick(test::presets_controls(w()).menu, QStringLiteral("Cliente"));

  EXPECT_EQ(test::frame_section(w())._current_rect(), Rect(11, 22, 333, 444));
  // The preview is checked beside the controls, because loading has to move both to the same
  // rectangle.
  EXPECT_EQ(test::probe(w()).preview()->rect(), Rect(11, 22, 333, 444));
  EXPECT_TRUE(test::frame_controls(w()).cut->isChecked());
  EXPECT_TRUE(test::watermark_controls(w()).on->isChecked());
  EXPECT_FALSE(test::watermark_controls(w()).body->isHidden());
  EXPECT_FALSE(test::watermark_controls(w()).text_wrap->isHidden());
  EXPECT_EQ(test::watermark_controls(w()).text->text(), QStringLiteral("@cliente"));
  EXPECT_EQ(test::watermark_controls(w()).position->currentText(), QStringLiteral("Superior"));
  EXPECT_EQ(test::watermark_controls(w()).opacity->get(), 0.35);
  EXPECT_EQ(test::output_controls(w()).crf->get(), 28);
  EXPECT_EQ(test::output_controls(w()).speed->currentText(), QStringLiteral("veryfast"));
  // What the preset does not hold stays.
  EXPECT_EQ(test::output_controls(w()).folder->get(), output);
  EXPECT_EQ(test::videos_section(w()).input_root(), std::optional<QString>(input));
  EXPECT_EQ(test::videos_controls(w()).list->videos(), videos);
  EXPECT_EQ(test::config_controls(w()).workers->get(), 3);
  EXPECT_FALSE(test::output_controls(w()).skip->isChecked());
  EXPECT_TRUE(test::output_controls(w()).session->isChecked());
  EXPECT_EQ(test::config_controls(w()).ffmpeg_folder->get(), tools_);
  EXPECT_EQ(test::config_controls(w()).encoder->currentText(),
            QStringLiteral("CPU — libx264 (compatibilidade máxima)"));
  EXPECT_TRUE(test::config_controls(w()).live->isChecked());
  EXPECT_TRUE(test::probe(w()).live_preview());

  EXPECT_EQ(test::presets_controls(w()).menu->currentText(), QStringLiteral("Cliente"));
  EXPECT_TRUE(test::presets_controls(w()).remove->isEnabled());
  EXPECT_TRUE(logged(w(), QStringLiteral("preset 'Cliente' aplicado."), theme::SUCCESS));
  const AppSettings stored = test::saved_settings(w());
  // The record is a mix of both sources: the width 333 comes from the preset, the folders, the 3
  // workers and the encoder from the window.
  EXPECT_EQ(stored.video_w, 333);
  EXPECT_EQ(stored.output_dir, output);
  EXPECT_EQ(stored.input_dir, input);
  EXPECT_EQ(stored.workers, 3);
  EXPECT_EQ(stored.encoder, QStringLiteral("libx264"));

  // Later edits keep the preset's name shown.
  test::enter_value(test::output_controls(w()).crf, QStringLiteral("20"));
  EXPECT_EQ(test::presets_controls(w()).menu->currentText(), QStringLiteral("Cliente"));

  // Back to no preset: only "Excluir" changes.
  test::pick(test::presets_controls(w()).menu, NO_PRESET);
  EXPECT_FALSE(test::presets_controls(w()).remove->isEnabled());
  // Still the 20 typed in a moment ago, neither the preset's 28 nor the default 23: leaving a
  // preset resets nothing.
  EXPECT_EQ(test::output_controls(w()).crf->get(), 20);
}

TEST_F(MainWindowPresetsTest, APresetWithAnOwnFrameLeavesTheLibrary) {
  const QString frame = fixtures::make_frame_png(path(QStringLiteral("propria.png")), 720, 1280,
                                                 QRect(60, 200, 600, 840));
  AppSettings look;
  look.template_path = frame;
  // The picture is made with a rectangle 600 wide, so a width of 500 afterwards can only come from
  // the preset.
  look.video_w = 500;
  save_preset(QStringLiteral("Própria"), look);
  test::presets_controls(w()).section->_refresh_presets();
  const QString recipe = library::TEMPLATES.front().id;
  test::frame_controls(w()).library->select(recipe);
  // The library's drawing is awaited before the preset is picked, so the test starts from a
  // finished library frame and no late drawing can replace the preset's picture.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return test::frame_controls(w()).section->frame_path().contains(
            QStringLiteral("cadrilumen_tpl_"));
      },
      15000));

  test::pick(test::presets_controls(w()).menu, QStringLiteral("Própria"));

  // Selection, path, canvas and stored id are checked together: a leftover library id would make
  // the next start draw the recipe again over the own picture.
  EXPECT_EQ(test::frame_controls(w()).library->selected(), QString());
  EXPECT_EQ(test::frame_controls(w()).frame->get(), frame);
  EXPECT_EQ(test::frame_section(w()).canvas_size(), QSize(720, 1280));
  EXPECT_EQ(test::frame_controls(w()).width->get(), 500);
  EXPECT_EQ(test::saved_settings(w()).library_id, QString());
}

TEST_F(MainWindowPresetsTest, APresetGoneSinceTheListingIsReported) {
  save_preset(QStringLiteral("Velho"), AppSettings());
  test::presets_controls(w()).section->_refresh_presets();
  // Deleted after the listing, so the menu still offers a name that the file no longer has.
  delete_preset(QStringLiteral("Velho"));  // by another program meanwhile
  const Rect before = test::frame_section(w())._current_rect();

  test::pick(test::presets_controls(w()).menu, QStringLiteral("Velho"));

  EXPECT_TRUE(logged(w(), QStringLiteral("preset 'Velho' não encontrado."), theme::WARN));
  // The failed load also lists the presets again: the dead entry goes and the card returns to its
  // state without a preset.
  EXPECT_EQ(menu_items(*test::presets_controls(w()).menu), QStringList{NO_PRESET});
  EXPECT_EQ(test::presets_controls(w()).menu->currentText(), NO_PRESET);
  EXPECT_FALSE(test::presets_controls(w()).remove->isEnabled());
  EXPECT_EQ(test::frame_section(w())._current_rect(), before);
}

TEST_F(MainWindowPresetsTest, SavingStoresWhatTheControlsShow) {
  test::watermark_controls(w()).on->click();
  test::enter_value(test::frame_controls(w()).width, QStringLiteral("640"));
  // Typed entries may already be rounded, so the value is set directly to get three decimals into
  // the slider. The preset then gets 0.62, rounded like the remembered record.
  test::watermark_controls(w()).opacity->set(0.625, true);  // as a drag of the knob leaves it
  // The blanks around the name are cut off: the menu, the message and the key in the file all read
  // "Loja".
  save_as(QStringLiteral("  Loja  "));

  EXPECT_EQ(menu_items(*test::presets_controls(w()).menu),
            (QStringList{NO_PRESET, QStringLiteral("Loja")}));
  EXPECT_EQ(test::presets_controls(w()).menu->currentText(), QStringLiteral("Loja"));
  EXPECT_TRUE(test::presets_controls(w()).remove->isEnabled());
  EXPECT_TRUE(logged(w(), QStringLiteral("preset 'Loja' salvo."), theme::SUCCESS));
  const Json stored = load_presets();
  ASSERT_TRUE(stored.contains("Loja"));
  EXPECT_EQ(stored["Loja"]["video_w"], 640);
  EXPECT_EQ(stored["Loja"]["wm_opacity"], 0.62);
  // An exact count shows that nothing beyond the look is written, such as folders or the encoder.
  EXPECT_EQ(stored["Loja"].size(), PRESET_FIELDS.size());

  // A blank or cancelled name stores nothing.
  const QByteArray before = file_bytes(PRESETS_FILE());
  save_as(QStringLiteral("   "));
  test::PromptSeen prompt;
  // nullopt plays the cancelled prompt, as opposed to the blank text given just before. One
  // comparison of the file's bytes covers both attempts.
  answer_prompt(window_.get(), std::nullopt, &prompt);
  test::presets_controls(w()).save->click();
  EXPECT_EQ(file_bytes(PRESETS_FILE()), before);
  EXPECT_EQ(prompt.title, QStringLiteral("Salvar preset"));
  EXPECT_EQ(prompt.initial, QString());  // nothing offered
}

#if !defined(Q_OS_WIN)  // a file size limit is POSIX's way to fake a full disk
// While alive, a file written past `bytes` fails as on a full disk (EFBIG instead of SIGXFSZ).
class FullDisk {
 public:
  // The limit and the signal handling belong to the whole process, so the object should live just
  // around the write under test.
  explicit FullDisk(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    // Ignored before the limit drops: by default SIGXFSZ ends the process, while an ignored one
    // lets the write return an error that the program can handle.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before_;
    // Just the soft limit is lowered. The hard one stays, since an ordinary process could not
    // raise it again and the destructor would fail to restore it.
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FullDisk() {
    // Undone in reverse: the limit goes up before the signal gets its old handling back, so there
    // is no moment with a low limit and a deadly signal.
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, previous_);
  }
  // A copy would restore the limits a second time, possibly while the other object still needs
  // them low.
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit before_{};
  void (*previous_)(int) = SIG_DFL;
};
#endif

// Saves one preset, makes the next save fail in a given way and checks that the user is told and
// that the menu, the shown name and the file keep their state.
TEST_F(MainWindowPresetsTest, AFailedSaveSaysSoAndLeavesTheMenuAndTheFileAsTheyWere) {
  struct Case {
    const char* name;
    // Runs after "Loja" was stored and before the reference state is taken, so `before` and `menu`
    // describe the already broken situation.
    std::function<void()> break_it;
    std::function<void()> repair;
  };
  const std::vector<Case> cases = {
    {"presets.json is a folder",
     [] {
       // The file has to go before a folder can take its name. A folder in that place can't be
       // opened for writing, so the save fails on each platform.
       QFile::remove(PRESETS_FILE());
       QDir().mkpath(PRESETS_FILE());
     },
     [] { QDir(PRESETS_FILE()).removeRecursively(); }},
#if !defined(Q_OS_WIN)
    {"the disk is full", [] {}, [] {}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case's repair removes the folder, leaving no presets file, so "Loja" is a new name
    // again in the next case and no replace question comes up.
    save_as(QStringLiteral("Loja"));
    c.break_it();
    const QStringList menu = menu_items(*test::presets_controls(w()).menu);
    const QString shown = test::presets_controls(w()).menu->currentText();
    const QByteArray before = file_bytes(PRESETS_FILE());
    BoxSeen seen;
    // Arranged ahead of the save, which does not return while the error box is open.
    answer_next_box(QMessageBox::Ok, &seen);
    {
#if !defined(Q_OS_WIN)
      // The optional lets one loop serve both cases, and the inner block lifts the limit right
      // after the save, before the checks run.
      std::optional<FullDisk> full;
      // The case is recognised by the word "disk" in its name; renaming it without that word would
      // leave the limit off and the save would succeed.
      if (QString::fromLatin1(c.name).contains(QLatin1String("disk"))) {
        // The file is written whole, with "Loja" and "Nova" in it, so it needs more room than the
        // old one. Half the old size makes sure the write breaks off.
        full.emplace(before.size() / 2);
      }
#endif
      save_as(QStringLiteral("Nova"));
    }
    // The text is expected twice, in the box and in the console, with the path written in the
    // platform's own separators.
    const QString text =
        QStringLiteral("Não consegui salvar o preset 'Nova': não foi possível gravar %1.")
            .arg(QDir::toNativeSeparators(PRESETS_FILE()));
    EXPECT_EQ(seen.title, QStringLiteral("Preset"));
    EXPECT_EQ(seen.text, text);
    EXPECT_TRUE(logged(w(), text, theme::DANGER));
    EXPECT_FALSE(logged(w(), QStringLiteral("preset 'Nova' salvo."), theme::SUCCESS));
    EXPECT_EQ(menu_items(*test::presets_controls(w()).menu), menu);
    EXPECT_EQ(test::presets_controls(w()).menu->currentText(), shown);
    // On the full disk this proves that the old presets outlive a write that broke off midway. In
    // the folder case both sides are empty.
    EXPECT_EQ(file_bytes(PRESETS_FILE()), before);
    c.repair();
  }
}

TEST_F(MainWindowPresetsTest, AnExistingNameIsReplacedOnlyAfterYes) {
  save_as(QStringLiteral("Loja"));
  save_as(QStringLiteral("outra"));
  // Changed after both saves, so the stored "Loja" and the window's look differ and a replacement
  // can be recognised by its 30.
  test::enter_value(test::output_controls(w()).crf, QStringLiteral("30"));
  const QByteArray before = file_bytes(PRESETS_FILE());

  BoxSeen asked;
  answer_next_box(QMessageBox::No, &asked);
  save_as(QStringLiteral("Loja"));
  EXPECT_EQ(asked.title, QStringLiteral("Preset"));
  EXPECT_EQ(asked.text, QStringLiteral("Já existe um preset chamado 'Loja'.\nSubstituir?"));
  EXPECT_EQ(file_bytes(PRESETS_FILE()), before);
  // After a No the menu stays on the preset shown before, not on the name that was typed.
  EXPECT_EQ(test::presets_controls(w()).menu->currentText(), QStringLiteral("outra"));

  // Names are compared exactly: "loja" is a new preset, asked nothing.
  save_as(QStringLiteral("loja"));
  // Loja, outra and loja make three. No answer to a box was arranged for this save, as none is
  // expected.
  EXPECT_EQ(load_presets().size(), 3U);

  answer_next_box(QMessageBox::Yes);
  save_as(QStringLiteral("Loja"));
  // After Yes the stored look has the new 30 while the count stays at three: the entry is
  // overwritten, not added beside the old one.
  EXPECT_EQ(load_presets()["Loja"]["crf"], 30);
  EXPECT_EQ(load_presets().size(), 3U);
  EXPECT_EQ(test::presets_controls(w()).menu->currentText(), QStringLiteral("Loja"));
  EXPECT_EQ(menu_items(*test::presets_controls(w()).menu),
            (QStringList{NO_PRESET, QStringLiteral("Loja"), QStringLiteral("loja"),
                         QStringLiteral("outra")}));
}

TEST_F(MainWindowPresetsTest, TheReservedNameIsRefused) {
  BoxSeen warned;
  answer_next_box(QMessageBox::Ok, &warned);
  // This is the label of the menu's empty entry; a preset of that name could not be told apart
  // from having none chosen.
  save_as(NO_PRESET);
  EXPECT_EQ(warned.title, QStringLiteral("Preset"));
  EXPECT_EQ(warned.text, QStringLiteral("Esse nome é reservado."));
  // The refusal comes before any write: not even an empty presets file appears.
  EXPECT_FALSE(QFileInfo::exists(PRESETS_FILE()));
  EXPECT_EQ(menu_items(*test::presets_controls(w()).menu), QStringList{NO_PRESET});
}

TEST_F(MainWindowPresetsTest, DeletingAsksAndReturnsToNoPreset) {
  // Two presets, so that deleting one can also show that the other is left alone.
  save_as(QStringLiteral("Loja"));
  save_as(QStringLiteral("Outra"));
  // Saving selects the new preset, and the delete button acts on the one shown, so this state
  // decides which preset the question names.
  ASSERT_EQ(test::presets_controls(w()).menu->currentText(), QStringLiteral("Outra"));

  BoxSeen asked;
  // The No round comes first and must change nothing, so the Yes round can start from the same
  // state.
  answer_next_box(QMessageBox::No, &asked);
  test::presets_controls(w()).remove->click();
  EXPECT_EQ(asked.title, QStringLiteral("Excluir preset"));
  EXPECT_EQ(asked.text, QStringLiteral("Excluir o preset 'Outra'?"));
  EXPECT_TRUE(load_presets().contains("Outra"));
  EXPECT_EQ(test::presets_controls(w()).menu->currentText(), QStringLiteral("Outra"));

  answer_next_box(QMessageBox::Yes);
  test::presets_controls(w()).remove->click();
  EXPECT_FALSE(load_presets().contains("Outra"));
  EXPECT_TRUE(load_presets().contains("Loja"));
  EXPECT_EQ(menu_items(*test::presets_controls(w()).menu),
            (QStringList{NO_PRESET, QStringLiteral("Loja")}));
  EXPECT_EQ(test::presets_controls(w()).menu->currentText(), NO_PRESET);
  EXPECT_FALSE(test::presets_controls(w()).remove->isEnabled());
  EXPECT_TRUE(logged(w(), QStringLiteral("preset 'Outra' excluído."), theme::WARN));
}

TEST_F(MainWindowPresetsTest, ScreenshotsOfTheCard) {
  save_preset(QStringLiteral("Cliente A"), AppSettings());
  save_preset(QStringLiteral("Loja da esquina"), AppSettings());
  // The name passed in is the entry to show after the listing; showing it this way does not go
  // through a user's choice in the menu.
  test::presets_controls(w()).section->_refresh_presets(QStringLiteral("Loja da esquina"));
  QWidget* card = test::presets_controls(w()).menu;
  // Climbs from the menu to the enclosing card. The loop also ends when the parents run out, and
  // the check after it then stops the test.
  while (card != nullptr && qobject_cast<Card*>(card) == nullptr) {
    card = card->parentWidget();
  }
  ASSERT_NE(card, nullptr);
  // The button's parent is the card's content, so the card is exactly that width plus the padding
  // on the left and the right.
  EXPECT_EQ(card->width(),
            test::presets_controls(w()).remove->parentWidget()->width() + 2 * theme::PAD);
  EXPECT_EQ(test::presets_controls(w()).menu->width(),
            test::presets_controls(w()).remove->parentWidget()->width());
  EXPECT_EQ(test::presets_controls(w()).menu->height(), 30);
  EXPECT_EQ(test::presets_controls(w()).remove->size(), QSize(88, 28));
  // Nothing cut: the wrapped subtitle has its two lines, the buttons lie inside the card.
  auto* subtitle = card->findChild<QLabel*>(QStringLiteral("card_subtitle"));
  ASSERT_NE(subtitle, nullptr);
  // heightForWidth() tells how much height the wrapped text needs at the present width; a smaller
  // label would cut its last line.
  EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width()));
  // The button's bottom edge is translated into the card's coordinates, since y values of
  // different parents can't be compared directly.
  EXPECT_LE(test::presets_controls(w())
                .remove->mapTo(card, QPoint(0, test::presets_controls(w()).remove->height()))
                .y(),
            card->height() - PANEL_MARGIN);
  EXPECT_FALSE(test::save_screenshot(*card, QStringLiteral("presets_card")).isEmpty());
  // Without a name the card goes back to showing no preset, which gives the second picture.
  test::presets_controls(w()).section->_refresh_presets();
  EXPECT_FALSE(test::save_screenshot(*card, QStringLiteral("presets_card_none")).isEmpty());
  EXPECT_FALSE(
      test::save_screenshot(w(), QStringLiteral("main_window_videos_presets"), 0).isEmpty());
}

// ---- A preset renders the same through the render command ---------------------------------------

TEST_F(MainWindowSettingsTest, APresetSavedInTheWindowRendersTheSameThroughTheRenderCommand) {
  const QString log = path(QStringLiteral("renders.log"));
  const QString tools = test::recording_ffmpeg(path(QStringLiteral("recording tools")), log);
  const QString input = path(QStringLiteral("entrada"));
  fixtures::ClipOptions clip;
  // Real clips this time, because the outputs are measured below and the one-word files of
  // input_folder() could not be decoded. They are small and short to keep the encodes quick.
  clip.width = 360;
  clip.height = 640;
  clip.seconds = 0.4;
  fixtures::make_clip(QDir(input).filePath(QStringLiteral("a.mp4")), clip);
  fixtures::make_clip(QDir(input).filePath(QStringLiteral("sub/b.mp4")), clip);
  const QString frame = fixtures::make_frame_png(path(QStringLiteral("moldura.png")), 720, 1280,
                                                 QRect(60, 200, 600, 840));
  AppSettings start = remembered();
  start.ffmpeg_dir = tools;
  start.session_folder = false;  // straight into the output folder, as the command writes
  auto window = open(start);
  ASSERT_TRUE(ConfigProbe::tools(*window));

  // A look set as the user sets it: an own frame, a moved rectangle, a dragged text mark over
  // the frame, quality and speed.
  test::enter_path(test::frame_controls(*window).frame, frame);
  test::enter_value(test::frame_controls(*window).width, QStringLiteral("500"));
  test::enter_value(test::frame_controls(*window).x, QStringLiteral("110"));
  test::watermark_controls(*window).on->click();
  test::watermark_controls(*window).kind_text->click();
  test::watermark_controls(*window).text->setFocus();
  QTest::keyClicks(test::watermark_controls(*window).text, QStringLiteral("@loja"));
  // Calls the drag handler directly, which stands for a mouse drag in the preview and makes the
  // position a manual one that no menu label describes.
  test::watermark_controls(*window).section->_on_wm_drag(0.3, 0.8);
  test::enter_value(test::watermark_controls(*window).opacity, QStringLiteral("0.45"));
  test::enter_value(test::watermark_controls(*window).scale, QStringLiteral("1.5"));
  test::enter_value(test::watermark_controls(*window).rotation, QStringLiteral("-12"));
  test::watermark_controls(*window).over->click();
  test::enter_value(test::output_controls(*window).crf, QStringLiteral("27"));
  test::pick(test::output_controls(*window).speed, QStringLiteral("ultrafast"));
  // The preset is stored before the output folder and the encoder are set. Neither is part of a
  // look, so the command gets both as arguments further down.
  answer_prompt(window.get(), QStringLiteral("Cliente"));
  test::presets_controls(*window).save->click();
  ASSERT_TRUE(load_presets().contains("Cliente"));

  // The window's own run.
  const QString out = path(QStringLiteral("saída"));
  test::enter_path(test::output_controls(*window).folder, out);
  test::load_folder(*window, input);
  // The encoder test has to be over before the CPU entry can be picked.
  ASSERT_TRUE(detection_done(*window));
  test::pick(test::config_controls(*window).encoder,
             QStringLiteral("CPU — libx264 (compatibilidade máxima)"));
  window->_start();
  ASSERT_TRUE(test::start_over(*window));
  ASSERT_TRUE(test::probe(*window).run()->runner() != nullptr);
  // The run goes on in the background while events are pumped. The log is read after it has ended,
  // so both renders are in it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->_running(); }, 120000));
  const QList<QStringList> renders = fixtures::recorded_calls(log);
  ASSERT_EQ(renders.size(), 2);
  for (const char* video : {"a.mp4", "sub/b.mp4"}) {
    // The output keeps the input's sub-folder: sub/b.mp4 is looked for under the same relative
    // path.
    const fixtures::MediaFacts facts =
        fixtures::media_facts(QDir(out).filePath(QString::fromUtf8(video)));
    // 720 is the frame's width; the clips are 360 wide, so the size shows that the frame sets the
    // canvas.
    EXPECT_EQ(facts.width, 720) << video;
    EXPECT_NEAR(facts.duration, 0.4, 0.1) << video;
  }

  // The command, from the stored preset, with its own output folder.
  const QString out_cli = path(QStringLiteral("saída do comando"));
  QString error;
  // Maps each output path to the command that would write it, so the window's renders can be
  // matched by target whatever order they ran in.
  const std::map<QString, QStringList> dry = test::dry_run_commands(
      QStringLiteral(CL_EDITOR_BINARY),
      {QStringLiteral("--preset-name"), QStringLiteral("Cliente"), QStringLiteral("--output"),
       out_cli, QStringLiteral("--encoder"), QStringLiteral("libx264"),
       QStringLiteral("--ffmpeg-dir"), tools, input},
      &error);
  ASSERT_EQ(dry.size(), 2U) << error.toStdString();

  // The window renders into a hidden partial file beside the output: the same command once
  // that name and the output folder are put back.
  for (QStringList command : renders) {
    // The output file is the last argument. Taking it off also leaves `command` ready for the
    // comparison at the end.
    const QString partial = command.takeLast();
    const QString name = QFileInfo(partial).fileName();
    const QString relative = QDir(out).relativeFilePath(QFileInfo(partial).path());
    // For ".b.part-1f.mp4" the groups give "b" and "mp4", which join to "b.mp4". With the relative
    // folder "sub", the command's target becomes "sub/b.mp4" in its own output folder.
    const QRegularExpression hidden(QStringLiteral("^\\.(.+)\\.part-[0-9a-f]+\\.([^.]+)$"));
    const QRegularExpressionMatch match = hidden.match(name);
    ASSERT_TRUE(match.hasMatch()) << partial.toStdString();
    const QString dst =
        QDir::cleanPath(QDir(QDir(out_cli).filePath(relative))
                            .filePath(match.captured(1) + QLatin1Char('.') + match.captured(2)));
    ASSERT_EQ(dry.count(dst), 1U) << dst.toStdString();
    QStringList expected = dry.at(dst);
    ASSERT_FALSE(expected.isEmpty());
    // The dry run lists the program in front, while the recorded call holds the arguments alone,
    // so the program is checked and taken off here.
    EXPECT_EQ(expected.takeFirst(),
              QDir(tools).filePath(fixtures::program_name(QStringLiteral("ffmpeg"))));
    EXPECT_EQ(expected.takeLast(), fixtures::native(dst));
    // One argument per line lets googletest print a line by line difference, which points straight
    // at the argument that deviates.
    EXPECT_EQ(command.join(QLatin1Char('\n')).toStdString(),
              expected.join(QLatin1Char('\n')).toStdString());
  }
}

}  // namespace
}  // namespace cadrilumen::ui
