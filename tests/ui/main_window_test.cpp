// The main window offscreen: navigation, the console toggle, the event pump, closing, and the
// output and configuration sections with fake ffmpeg tools.
#include "ui/main_window.h"
#include "window_probe.h"

#include "core/scanner.h"
#include "fixtures.h"
#include "media/encoders.h"
#include "opened_urls.h"
#include "scoped_config.h"
#include "section_controls.h"
#include "settings/settings.h"
#include "settings/tour_state.h"
#include "theme/theme.h"
#include "ui/dialogs.h"
#include "ui/tour.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/console.h"
#include "ui/widgets/preview.h"
#include "ui/widgets/sidebar.h"
#include "ui/widgets/videolist.h"
#include "window_checks.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace cadrilumen::ui {
namespace {

using fixtures::ScopedConfigDir;
using fixtures::ScopedEnv;

// ---- Qt's own texts ---------------------------------------------------------------------------

TEST(QtPortuguese, BoxButtonsArePortugueseWithOrWithoutQtsTranslation) {
  // Built while no Qt translation is installed, so the three buttons start with Qt's own default
  // texts and the Portuguese ones below can only come from portuguese_buttons.
  QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // A translator stays installed for the whole process, and the fixture further down installs one
  // for its suite. If such a suite ran first, this fatal check would stop the test, since the
  // first half would prove nothing.
  ASSERT_FALSE(qt_speaks_portuguese());  // runs before the window tests install it
  portuguese_buttons(box);
  // Qt marks a button's keyboard mnemonic with '&' inside its text, and where it stands varies, so
  // it is removed before comparing: "&Sim" and "Sim" both count as "Sim".
  auto text = [&](QMessageBox::StandardButton which) {
    return box.button(which)->text().remove(QLatin1Char('&'));
  };
  EXPECT_EQ(text(QMessageBox::Yes), QStringLiteral("Sim"));
  EXPECT_EQ(text(QMessageBox::No), QStringLiteral("Não"));
  EXPECT_EQ(text(QMessageBox::Cancel), QStringLiteral("Cancelar"));
  // With Qt's translation its own texts are Portuguese.
  ASSERT_TRUE(install_qt_translations(*QCoreApplication::instance()));
  ASSERT_TRUE(qt_speaks_portuguese());
  // A fresh box, not passed to portuguese_buttons: its texts are set when the buttons are made, so
  // it shows what the installed translation gives on its own.
  QMessageBox translated(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                         QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(translated.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')),
            QStringLiteral("Sim"));
  EXPECT_EQ(translated.button(QMessageBox::No)->text().remove(QLatin1Char('&')),
            QStringLiteral("Não"));
}

// A box that names many files (or one very long path) stays within the screen: its first lines,
// long words wrapped, the whole text under the details.
TEST(MessageBoxes, ALongTextFitsTheScreenWithTheWholeTextInTheDetails) {
  QStringList names;
  for (int i = 0; i < 120; ++i) {
    // The run of 80 letters has no space or slash where a line could break. With a one-digit
    // number each path is 125 characters long, and 120 of them follow the heading, so the text is
    // too much in both directions.
    names.append(QStringLiteral("/home/ana/Vídeos/perfis/tiktok_@perfil_%1/").arg(i) +
                 QString(80, QLatin1Char('v')) + QStringLiteral(".mp4"));
  }
  const QString text = QStringLiteral("Não foi possível ler:\n") + names.join(QLatin1Char('\n'));
  QRect geometry;
  QRect area;
  QString details;
  // Armed before error_box is called, because that call blocks in the box's own event loop. The
  // callback has to run inside that loop and close the box, or the test would never get past it.
  test::when_shown(
      qApp, [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
      [&](QWidget* widget) {
        // The finder above yields a widget only when the active modal one is a QMessageBox, so the
        // unchecked cast holds.
        auto* box = static_cast<QMessageBox*>(widget);
        // The frame's geometry means something only once the box is laid out and on screen, hence
        // the wait before measuring.
        EXPECT_TRUE(QTest::qWaitFor([box] { return box->isVisible() && box->height() > 0; }));
        // Everything is copied out here, while the box is alive. The comparisons come after
        // error_box has returned, when the box can no longer be asked.
        geometry = box->frameGeometry();
        area = box->screen()->availableGeometry();
        details = box->detailedText();
        box->button(QMessageBox::Ok)->click();
      });
  error_box(nullptr, QStringLiteral("Erro"), text);
  EXPECT_LE(geometry.height(), area.height());
  EXPECT_LE(geometry.width(), area.width());
  // The details must hold the text unshortened, its heading line included, whatever part of it the
  // box itself shows.
  EXPECT_EQ(details, text);
}

// Tests share this set-up: a configuration folder and a temporary tree of their own, and fake
// tools in it. config_ is a member, so it is in place before SetUp writes the tour mark. Windows
// are locals of the test bodies, so they are destroyed before the folders they read and write.
class MainWindowTest : public ::testing::Test {
 protected:
  // The theme and the translation belong to the application, not to a window, so once per suite is
  // enough. The colour checks below compare pixels with the theme's constants and depend on it.
  static void SetUpTestSuite() {
    theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    install_qt_translations(*QCoreApplication::instance());
  }

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    marcar_visto();  // no tour over the window
    // With these default fakes only libx264 passes the encoder test. A test that needs another
    // outcome writes the fakes anew into the same folder before it opens its window.
    tools_dir_ = test::fake_ffmpeg_tools(path(QStringLiteral("tools")));
  }

  // The remembered ffmpeg folder the window starts with.
  void remember_ffmpeg_dir(const QString& folder) const {
    // Starts from default settings and replaces the whole stored record, so whatever a test saved
    // before is lost. Tests that remember more than the ffmpeg folder save a record of their own
    // and do not call open() with the fake tools.
    AppSettings remembered;
    remembered.ffmpeg_dir = folder;
    save(remembered);
  }

  // A shown window, found tools from the remembered fake folder unless told otherwise.
  std::unique_ptr<MainWindow> open(bool with_fake_tools = true) {
    // With false nothing is written, and the window starts from whatever record the test has left,
    // or from none.
    if (with_fake_tools) {
      remember_ffmpeg_dir(tools_dir_);
    }
    // Callers count on the start-up tool search having been answered when this returns: they check
    // the ready label at once. A test that wants to watch that first search constructs MainWindow
    // itself.
    return test::shown_window();
  }

  // A batch of two sources on the fake tools, one rendering (hanging) and one waiting; true
  // once the render has written its partial file.
  bool start_hanging_batch(MainWindow& window) {
    for (const char* name : {"IN/a.mp4", "IN/b.mp4"}) {
      QDir().mkpath(path(QStringLiteral("IN")));
      QFile source(path(QString::fromLatin1(name)));
      // A gtest ASSERT may only stand in a function returning void, so failures here are reported
      // as false and the caller asserts on the result.
      if (!source.open(QIODevice::WriteOnly)) {
        return false;
      }
      source.write("source");
    }
    // The batch is described here in full and handed straight to the run controller, so it depends
    // neither on what the output controls show nor on the folder loaded in the window.
    RenderSettings settings;
    settings.input_dir = path(QStringLiteral("IN"));
    settings.output_dir = path(QStringLiteral("OUT"));
    settings.frame = FrameConfig{fixtures::make_frame_png(path(QStringLiteral("frame.png")), 720,
                                                          1280, QRect(0, 0, 720, 1280)),
                                 720,
                                 1280,
                                 0,
                                 0,
                                 720,
                                 1280};
    // One worker for two sources is what makes one render and one waiting job; with two workers
    // both would hang and no job would be left to discard.
    settings.workers = 1;
    // The tools are named by hand, so a batch can start without asking the window for the result
    // of its own search.
    FFmpegTools tools{QDir(tools_dir_).filePath(fixtures::program_name(QStringLiteral("ffmpeg"))),
                      QDir(tools_dir_).filePath(fixtures::program_name(QStringLiteral("ffprobe"))),
                      QStringLiteral("ffmpeg version 7.1")};
    if (!test::probe(window).run()->start(
            tools, build_jobs(settings.input_dir, settings.output_dir), settings)) {
      return false;
    }
    // Both signs are needed. The output file shows that the render got as far as writing, and a
    // count of exactly 1 shows that its process hangs and that the second job has not started.
    // After 10 seconds without both the answer is false.
    return QTest::qWaitFor([&] { return !output_files().isEmpty() && render_processes() == 1; },
                           10000);
  }

  // Counts by the full path of the hanging program. That path lies in this test's own temporary
  // folder, so renders of other tests running at the same time are not counted.
  int render_processes() const {
    return fixtures::count_processes(QDir(tools_dir_).filePath(QStringLiteral("hang")));
  }

  // Hidden files are listed too, so that a partial or lock file with a leading dot cannot escape
  // the checks that nothing is left. An output folder that was never created gives an empty list.
  QStringList output_files() const {
    QStringList files;
    QDirIterator it(path(QStringLiteral("OUT")), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      files.append(it.next());
    }
    return files;
  }

  // Only joins the name to the temporary folder. Nothing is created, so callers make the folders
  // they need with mkpath.
  QString path(const QString& relative) const { return dir_.filePath(relative); }

  ScopedConfigDir config_;
  QTemporaryDir dir_;
  QString tools_dir_;
};

// ---- Navigation and console ----------------------------------------------------------------

std::vector<QString> visible_sections(const MainWindow& window) {
  std::vector<QString> shown;
  for (const auto& [id, frame] : test::probe(window).secoes()) {
    // isHidden tells whether the frame itself was hidden, whatever its ancestors do. isVisible
    // would also be false for a chosen section whose window is not on screen.
    if (!frame->isHidden()) {
      shown.push_back(id);
    }
  }
  return shown;
}

TEST_F(MainWindowTest, StartsOnTheVideosSectionHighlightedAndTitled) {
  auto window = open();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("CadriLumen Editor"));
  EXPECT_EQ(window->minimumSize(), QSize(1280, 820));
  EXPECT_EQ(visible_sections(*window), std::vector<QString>{QStringLiteral("videos")});
  EXPECT_EQ(test::probe(*window).sidebar()->active(), QStringLiteral("videos"));
  EXPECT_TRUE(test::probe(*window).sidebar()->row(QStringLiteral("videos"))->isChecked());
  EXPECT_EQ(test::probe(*window).titulo_secao()->text(), QStringLiteral("Vídeos"));
  // The order counts as well as the names: sections come back in the order they were registered. A
  // container sorted by id would give config first and fail the comparison below.
  std::vector<QString> registered;
  for (const auto& [id, frame] : test::probe(*window).secoes()) {
    registered.push_back(id);
  }
  EXPECT_EQ(registered,
            (std::vector<QString>{u"videos"_s, u"moldura"_s, u"marca"_s, u"saida"_s, u"config"_s}));
}

TEST_F(MainWindowTest, EachNavigationItemShowsItsSectionAlone) {
  auto window = open();
  // "videos" stands last because it is the section shown at start. By then another section is
  // open, so the click on it has something to change.
  const std::pair<const char*, const char*> items[] = {{"moldura", "Moldura"},
                                                       {"marca", "Marca d'água"},
                                                       {"saida", "Saída"},
                                                       {"config", "Configurações"},
                                                       {"videos", "Vídeos"}};
  for (const auto& [id, title] : items) {
    QTest::mouseClick(test::probe(*window).sidebar()->row(QString::fromUtf8(id)), Qt::LeftButton);
    EXPECT_EQ(visible_sections(*window), std::vector<QString>{QString::fromUtf8(id)}) << id;
    EXPECT_EQ(test::probe(*window).titulo_secao()->text(), QString::fromUtf8(title));
    EXPECT_EQ(test::probe(*window).sidebar()->active(), QString::fromUtf8(id));
  }
}

TEST_F(MainWindowTest, SectionShownByTheTourKeepsTheMarkerAndAClickBringsItBack) {
  auto window = open();
  window->_show_section(QStringLiteral("config"));  // as the tour does
  EXPECT_EQ(visible_sections(*window), std::vector<QString>{QStringLiteral("config")});
  EXPECT_EQ(test::probe(*window).sidebar()->active(), QStringLiteral("videos"));
  EXPECT_TRUE(test::probe(*window).sidebar()->row(QStringLiteral("videos"))->isChecked());
  // The clicked row is already the marked one. The click must bring its section back all the same,
  // which a sidebar reacting only to a change of row would not do.
  QTest::mouseClick(test::probe(*window).sidebar()->row(QStringLiteral("videos")), Qt::LeftButton);
  EXPECT_EQ(visible_sections(*window), std::vector<QString>{QStringLiteral("videos")});
  EXPECT_EQ(test::probe(*window).titulo_secao()->text(), QStringLiteral("Vídeos"));
}

TEST_F(MainWindowTest, RevisitedTourShowsTheSectionOfEachStep) {
  auto window = open();
  // Moves away from the videos section first, so that the tour's jump back to it is a visible
  // change and not just the starting state.
  QTest::mouseClick(test::probe(*window).sidebar()->row(QStringLiteral("config")), Qt::LeftButton);
  QAbstractButton* rever = nullptr;
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (button->text() == QStringLiteral("Rever o tutorial")) {
      rever = button;
    }
  }
  ASSERT_NE(rever, nullptr);
  QTest::mouseClick(rever, Qt::LeftButton);
  // A guarded pointer, because the tour deletes itself after it is closed. It turns null at that
  // moment, and the wait at the end of the test looks for exactly this.
  QPointer<Tour> tour = window->findChild<Tour*>();
  ASSERT_NE(tour, nullptr);
  EXPECT_TRUE(tour->isVisible());
  EXPECT_EQ(visible_sections(*window), std::vector<QString>{QStringLiteral("videos")});
  auto* next = tour->findChild<QPushButton*>(QStringLiteral("tour_btn"));
  ASSERT_NE(next, nullptr);
  // The first step belongs to the videos section and the second to the frame section, so one press
  // is enough to see the section follow the step.
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(visible_sections(*window), std::vector<QString>{QStringLiteral("moldura")});
  tour->_encerrar();
  // Deletion is left to the event loop, so the pointer is not expected to be null right after the
  // tour is ended.
  EXPECT_TRUE(QTest::qWaitFor([&] { return tour.isNull(); }));
}

TEST_F(MainWindowTest, UnknownSectionClearsTheTitleAndHidesEverySection) {
  auto window = open();
  window->_show_section(QStringLiteral("nada"));
  EXPECT_TRUE(visible_sections(*window).empty());
  EXPECT_TRUE(test::probe(*window).titulo_secao()->text().isEmpty());
}

TEST_F(MainWindowTest, ConsoleToggledTwiceLooksAsAtFirst) {
  auto window = open();
  // Whatever repaints the window by itself has to be over before the first picture is taken: the
  // encoder test changes texts and the preview is drawn late. Otherwise the final comparison could
  // differ for reasons unrelated to the console.
  ASSERT_TRUE(test::encoder_test_done(*window));
  QTest::qWait(0);  // the status's new text laid out
  ASSERT_TRUE(test::previews_settled(*window));
  const QImage first = window->grab().toImage();
  // Either way of hiding is accepted: the console's own hidden flag, or the container around it
  // not being visible.
  EXPECT_TRUE(test::probe(*window).console()->isHidden() ||
              !test::probe(*window).console_wrap()->isVisible());
  EXPECT_EQ(test::probe(*window).console_toggle()->text(),
            QStringLiteral("▸ Ver detalhes técnicos"));

  QTest::mouseClick(test::probe(*window).console_toggle(), Qt::LeftButton);
  EXPECT_TRUE(test::probe(*window).console()->isVisible());
  EXPECT_EQ(test::probe(*window).console_toggle()->text(),
            QStringLiteral("▾ Ocultar detalhes técnicos"));
  // The console sits between the toggle and the action row.
  EXPECT_GT(test::probe(*window).console()->mapTo(window.get(), QPoint(0, 0)).y(),
            test::probe(*window).console_toggle()->mapTo(window.get(), QPoint(0, 0)).y());
  EXPECT_LT(test::probe(*window).console()->mapTo(window.get(), QPoint(0, 0)).y(),
            test::probe(*window).btn_start()->mapTo(window.get(), QPoint(0, 0)).y());
  window->abrir_console();  // already shown: stays shown
  EXPECT_TRUE(test::probe(*window).console()->isVisible());

  QTest::mouseClick(test::probe(*window).console_toggle(), Qt::LeftButton);
  EXPECT_FALSE(test::probe(*window).console()->isVisible());
  EXPECT_EQ(test::probe(*window).console_toggle()->text(),
            QStringLiteral("▸ Ver detalhes técnicos"));
  // Lets the layout take back the console's space before the preview is waited for and the second
  // picture is taken.
  QTest::qWait(0);
  ASSERT_TRUE(test::previews_settled(*window));  // the preview has its old size again
  // Compared pixel for pixel, so even one row of layout left shifted by the console would fail.
  EXPECT_EQ(window->grab().toImage(), first);

  // abrir_console only ever opens: from the closed state it has to show the console, and the call
  // on the open one above must not toggle it shut.
  window->abrir_console();
  EXPECT_TRUE(test::probe(*window).console()->isVisible());
}

// The toggle is reached by Tab from where the window starts, and Space, Enter and a screen
// reader's press each open and close the console, as a click does.
TEST_F(MainWindowTest, ConsoleToggleByKeyboardAndAccessibility) {
  auto window = open();
  ASSERT_TRUE(test::encoder_test_done(*window));
  // Qt reports a focus widget only while one of the application's windows is active. Without this
  // the Tab walk below would find no focus to move.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  int tabs = 0;
  // The bound of 200 turns a toggle that Tab cannot reach into a failed assertion instead of an
  // endless loop.
  while (QApplication::focusWidget() != test::probe(*window).console_toggle() && tabs < 200) {
    QWidget* from = QApplication::focusWidget();
    // While nothing has the focus yet, the key goes to the window itself, which then hands the
    // focus to its first control.
    QTest::keyClick(from != nullptr ? from : window.get(), Qt::Key_Tab);
    ++tabs;
  }
  ASSERT_EQ(QApplication::focusWidget(), test::probe(*window).console_toggle())
      << tabs << " Tab presses";

  // The interface belongs to Qt's accessibility cache, so it is used through the whole test and
  // not deleted here.
  QAccessibleInterface* face =
      QAccessible::queryAccessibleInterface(test::probe(*window).console_toggle());
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), QAccessible::Button);
  ASSERT_NE(face->actionInterface(), nullptr);
  // Each entry presses the toggle once. Qt has separate codes for the main Enter key (Key_Return)
  // and the keypad's (Key_Enter), so a handler that knows one of them would miss the other.
  const struct {
    const char* how;
    std::function<void()> press;
  } presses[] = {
      {"Space", [&] { QTest::keyClick(test::probe(*window).console_toggle(), Qt::Key_Space); }},
      {"Enter", [&] { QTest::keyClick(test::probe(*window).console_toggle(), Qt::Key_Return); }},
      {"keypad Enter",
       [&] {
         QTest::keyClick(test::probe(*window).console_toggle(), Qt::Key_Enter, Qt::KeypadModifier);
       }},
      {"press action",
       [&] { face->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); }},
  };
  // The state expected after the latest press, starting closed. Each way of pressing is used
  // twice, so it goes from false to true and back, and the next way again starts from a closed
  // console.
  bool open_now = false;
  for (const auto& press : presses) {
    for (int twice = 0; twice < 2; ++twice) {
      press.press();
      open_now = !open_now;
      // Waited for rather than read at once, since a press may take effect only when events are
      // processed.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return test::probe(*window).console()->isVisible() == open_now; }, 5000))
          << press.how << (open_now ? " did not open" : " did not close");
      // The accessible name is the label without its arrow: "▸ Ver detalhes técnicos" on screen is
      // read out as "Ver detalhes técnicos".
      EXPECT_EQ(face->text(QAccessible::Name), open_now
                                                   ? QStringLiteral("Ocultar detalhes técnicos")
                                                   : QStringLiteral("Ver detalhes técnicos"))
          << press.how;
    }
  }
  EXPECT_EQ(QApplication::focusWidget(),
            test::probe(*window).console_toggle());  // keys leave the focus there
}

using test::OpenedUrls;

TEST_F(MainWindowTest, OpenFolderCreatesAMissingFolderBeforeOpeningIt) {
  auto window = open();
  OpenedUrls opened;
  // Two levels are missing here, "novo" and "dentro" inside it, so creating only the last folder
  // of the path would fail.
  const QString folder = path(QStringLiteral("novo/dentro"));
  window->_open_folder(folder);
  EXPECT_EQ(opened.folders, QStringList{folder});
  // Being listed here as well is what shows the order: the folder was already on disk when the
  // request to open it came.
  EXPECT_EQ(opened.existing, QStringList{folder});
}

TEST_F(MainWindowTest, OpenOutputOpensTheLastRunFolderOrSaysThereIsNone) {
  auto window = open();
  OpenedUrls opened;
  test::BoxSeen seen;
  // The answer is prepared before the click, because the click does not return while the message
  // box is open.
  test::answer_next_box(QMessageBox::Ok, &seen);
  test::output_controls(*window).open->click();
  EXPECT_EQ(seen.title, QStringLiteral("Pasta de saída"));
  EXPECT_EQ(seen.text, QStringLiteral("A pasta de saída ainda não existe."));
  EXPECT_TRUE(opened.folders.isEmpty());

  // After a run into its own sub-folder, that sub-folder, whatever the row says now.
  const QString run = path(QStringLiteral("saida/2025-03-07 14-05"));
  QDir().mkpath(run);
  test::output_controls(*window).section->set_last_output(run);
  // The folder row now names another place, one that is not even created. The last run's folder
  // has to win over it.
  test::output_controls(*window).folder->set(path(QStringLiteral("outra")));
  test::output_controls(*window).open->click();
  // A single entry: the first click ended in the message box and opened nothing, and this one
  // opened only the run's folder.
  EXPECT_EQ(opened.folders, QStringList{run});
}

// ---- Event pump -------------------------------------------------------------------------------

TEST_F(MainWindowTest, PumpHandlesAHundredEventsOverTwoTicksInOrder) {
  auto window = open();
  // The start-up test has to be over before the console is cleared; its events would otherwise
  // share the queue with the hundred lines and shift where the first tick stops.
  ASSERT_TRUE(test::encoder_test_done(*window));
  test::probe(*window).console()->clear();
  QStringList sent;
  for (int i = 1; i <= 100; ++i) {
    sent.append(QStringLiteral("linha %1").arg(i));
    test::probe(*window).run()->events().put(LogLine{sent.back(), QStringLiteral("info")});
  }
  // Called by hand twice with no return to the event loop in between, so the pump's own timer
  // cannot take a share. The first call must stop at DRAIN_MAX_EVENTS, and the second must empty
  // the queue, which works for 100 lines only if the limit is at least 50.
  test::probe(*window).run()->_drain();
  EXPECT_EQ(test::console_texts(*test::probe(*window).console()), sent.mid(0, DRAIN_MAX_EVENTS));
  // A drain that leaves events behind must still have its next tick scheduled, or the rest would
  // wait for ever.
  EXPECT_TRUE(test::probe(*window).run()->pump_pending());
  test::probe(*window).run()->_drain();
  EXPECT_EQ(test::console_texts(*test::probe(*window).console()), sent);
  EXPECT_TRUE(test::probe(*window).run()->events().empty());
}

// A run controller whose handler fails on one chosen log line.
class FailingRun : public RunController {
 public:
  void _handle(const Event& event) override {
    // get_if gives null for every other kind of event, so the text is looked at only when the
    // event is a log line. Everything except the chosen line goes on to the real handler.
    if (const auto* line = std::get_if<LogLine>(&event); line && line->text == u"falha"_s) {
      throw std::runtime_error("handler failed");
    }
    RunController::_handle(event);
  }
};

class FailingWindow : public MainWindow {
 public:
  // The window takes its run controller through the constructor and owns it from then on, which
  // lets a test put in one that fails.
  FailingWindow() : MainWindow(std::make_unique<FailingRun>()) {}
};

TEST_F(MainWindowTest, AFailingHandlerLosesOnlyItsEvent) {
  remember_ffmpeg_dir(tools_dir_);
  FailingWindow window;
  test::probe(window).console()->clear();
  for (const char* text : {"antes", "falha", "depois"}) {
    test::probe(window).run()->events().put(
        LogLine{QString::fromLatin1(text), QStringLiteral("info")});
  }
  test::probe(window).run()->_drain();
  // The exception ends that tick. Of the queue "antes", "falha", "depois" only the first has
  // reached the console, and the third is still waiting, not lost.
  EXPECT_EQ(test::console_texts(*test::probe(window).console()), QStringList{u"antes"_s});
  EXPECT_TRUE(test::probe(window).run()->pump_pending());  // the pump goes on
  // The next tick, on the timer, handles what waited behind the failure.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return test::console_texts(*test::probe(window).console())
            .contains(QStringLiteral("depois"));
      },
      5000));
  // The failed line is dropped for good: the later tick went on behind it and did not try it
  // again. The checks look for single lines because the start-up search may log its own in
  // between.
  EXPECT_EQ(test::console_texts(*test::probe(window).console()).filter(QStringLiteral("falha")),
            QStringList{});
}

TEST_F(MainWindowTest, EachEventKindChangesWhatItFeeds) {
  auto window = open();
  ASSERT_TRUE(test::encoder_test_done(*window));
  test::probe(*window).console()->clear();
  ProgressPanel& progress = *test::probe(*window).progress();
  LogConsole& console = *test::probe(*window).console();

  // Events are passed straight to the handler, without the queue or its timer, so each effect can
  // be read on the next line. No batch is running behind them.
  test::probe(*window).run()->_handle(BatchStarted{3});
  EXPECT_EQ(progress.status_label()->text(), QStringLiteral("Renderizando…"));
  EXPECT_EQ(progress.counter_label()->text(), QStringLiteral("0 / 3"));
  EXPECT_TRUE(
      test::logged(console, QStringLiteral("Iniciando: 3 vídeo(s) na fila."), theme::ACCENT_2));

  test::probe(*window).run()->_handle(JobStarted{2, 3, QStringLiteral("b.mp4")});
  EXPECT_EQ(progress.current_label()->text(), QStringLiteral("[2] b.mp4"));

  test::probe(*window).run()->_handle(JobProgress{2, 0.5, 0.5});
  // The expected value is worked out from the bar's own limits, so the check holds for whatever
  // range it uses: 0.5 has to land halfway between them.
  EXPECT_EQ(
      progress.bar()->value(),
      progress.bar()->minimum() + (progress.bar()->maximum() - progress.bar()->minimum()) / 2);
  EXPECT_EQ(progress.counter_label()->text(), QStringLiteral("0 / 3"));  // no runner: 0 finished

  test::probe(*window).run()->_handle(
      JobFinished{1, 3, QStringLiteral("a.mp4"), JobStatus::DONE, 1.23, {}});
  test::probe(*window).run()->_handle(
      JobFinished{2, 3, QStringLiteral("b.mp4"), JobStatus::CANCELLED, 0.4, {}});
  // The error text ends in a newline, so taking what follows the last one would give nothing. The
  // line expected in the console is "Invalid data found", indented by four spaces.
  test::probe(*window).run()->_handle(
      JobFinished{3, 3, QStringLiteral("c.mp4"), JobStatus::FAILED, 2.0,
                  QStringLiteral("primeira linha\nInvalid data found\n")});
  EXPECT_TRUE(test::logged(console, QStringLiteral("[1/3] a.mp4 … OK (1.2s)"), theme::SUCCESS));
  EXPECT_TRUE(test::logged(console, QStringLiteral("[2/3] b.mp4 … cancelado"), theme::WARN));
  EXPECT_TRUE(test::logged(console, QStringLiteral("[3/3] c.mp4 … FALHOU"), theme::DANGER));
  EXPECT_TRUE(test::logged(console, QStringLiteral("    Invalid data found"), theme::DANGER));
  EXPECT_EQ(test::probe(*window).preview_i(), 3);

  test::probe(*window).run()->_handle(LogLine{QStringLiteral("um aviso"), QStringLiteral("warn")});
  EXPECT_TRUE(test::logged(console, QStringLiteral("um aviso"), theme::WARN));

  // The name "__ref__" tells a sample still apart from the clip of a video. Such a still becomes
  // both the sample and the picture the preview goes back to after a run.
  test::probe(*window).run()->_handle(
      PreviewClip{{path(QStringLiteral("ref.png"))}, QStringLiteral("__ref__")});
  EXPECT_EQ(test::probe(*window).sample_frame(), path(QStringLiteral("ref.png")));
  EXPECT_EQ(test::probe(*window).restore_frame(), path(QStringLiteral("ref.png")));

  // The three outcomes add up to the total of 3. The elapsed 61.6 seconds are logged rounded to
  // whole ones, hence "62s" below.
  BatchStats stats;
  stats.total = 3;
  stats.done = 1;
  stats.failed = 1;
  stats.cancelled = 1;
  stats.elapsed = 61.6;
  // Filled by hand, so that the check for an empty sequence after the batch shows that the event
  // cleared it.
  test::probe(*window).preview_seq() = {QStringLiteral("a.mp4")};
  test::probe(*window).run()->_handle(BatchFinished{stats, true});
  EXPECT_EQ(progress.status_label()->text(), QStringLiteral("Cancelado"));
  EXPECT_EQ(progress.counter_label()->text(), QStringLiteral("1 / 3"));
  EXPECT_TRUE(
      test::logged(console, QStringLiteral("Fim: 1 ok, 1 erro, 1 cancelado em 62s."), theme::WARN));
  EXPECT_TRUE(test::probe(*window).preview_seq().isEmpty());

  test::probe(*window).run()->_handle(EncodersDetected{{QStringLiteral("libx264")}, true});
  EXPECT_TRUE(
      test::logged(console, QStringLiteral("Encoders disponíveis: libx264"), theme::TEXT_2));

  // A thumbnail lands in the slot of its video.
  const QString video = path(QStringLiteral("lista/a.mp4"));
  QDir().mkpath(path(QStringLiteral("lista")));
  QFile(video).open(QIODevice::WriteOnly);
  test::videos_section(*window).set_tools(std::nullopt);  // no thumbnail worker of its own
  test::load_folder(*window, path(QStringLiteral("lista")), false);
  auto* slot =
      test::videos_controls(*window).list->findChild<QLabel*>(QStringLiteral("videoThumb"));
  ASSERT_NE(slot, nullptr);
  // Empty before the event, so the picture found afterwards can only be the one the event brought.
  EXPECT_TRUE(slot->pixmap().isNull());
  // The event names the video by its full path, which is how the picture finds its slot in the
  // list, so it has to be the same path that the loaded folder gives.
  test::probe(*window).run()->_handle(ThumbReady{
      video, fixtures::make_picture(path(QStringLiteral("t.png")), 92, 164, QColor(255, 0, 0))});
  EXPECT_FALSE(slot->pixmap().isNull());
}

bool shows_pure_red(const QImage& image) {
  // Looking at every second pixel of every second row reads about a quarter of the picture, enough
  // to find an area as large as the still. The tolerance of 10 allows for scaling, and a null
  // picture has no pixels and gives false.
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      if (fixtures::near_colour(image.pixelColor(x, y), QColor(255, 0, 0), 10)) {
        return true;
      }
    }
  }
  return false;
}

TEST_F(MainWindowTest, ASampleStillArrivingDuringARunIsShownWhenTheRunEnds) {
  AppSettings remembered;  // a frame, so that the preview shows the still in its window
  remembered.ffmpeg_dir = tools_dir_;
  remembered.template_path = fixtures::make_frame_png(path(QStringLiteral("moldura.png")), 360, 640,
                                                      QRect(30, 100, 300, 420));
  save(remembered);
  auto window = test::shown_window();
  ASSERT_TRUE(test::encoder_test_done(*window));
  ASSERT_TRUE(start_hanging_batch(*window)) << test::probe(*window).console()->text().toStdString();
  const QString red =
      fixtures::make_picture(path(QStringLiteral("ref.png")), 90, 160, QColor(255, 0, 0));
  test::probe(*window).run()->_handle(PreviewClip{{red}, QStringLiteral("__ref__")});
  EXPECT_EQ(test::probe(*window).sample_frame(), red);
  EXPECT_EQ(test::probe(*window).restore_frame(), red);
  EXPECT_FALSE(shows_pure_red(
      test::probe(*window).preview()->canvas->picture()));  // the run's preview stays

  test::probe(*window).run()->runner()->cancel();
  // The run counts as over only when its final event has gone through the pump, so the event loop
  // has to turn while this waits.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->_running(); }, 10000));
  // The still was only remembered while the batch ran. It has to appear now without a second
  // event, as a result of the run's end alone.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return shows_pure_red(test::probe(*window).preview()->canvas->picture()); }, 5000));
  EXPECT_TRUE(test::probe(*window).btn_start()->isEnabled());
}

// ---- Closing ----------------------------------------------------------------------------------

TEST_F(MainWindowTest, ClosingWhileIdleSavesAndClosesAtOnce) {
  remember_ffmpeg_dir(tools_dir_);
  // On the heap with WA_DeleteOnClose, as the window deletes itself after closing. The guarded
  // pointer lets the test see that without touching a dead object.
  QPointer<MainWindow> window = new MainWindow;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  test::output_controls(*window).crf->set(30);  // shown, not yet saved
  // Shows that the new value exists in the control alone so far. The 30 read after closing must
  // therefore have been written by the close.
  ASSERT_EQ(load().crf, 23);
  EXPECT_TRUE(window->close());
  // Still allowed after a successful close: the deletion is deferred to the event loop, which does
  // not run before the wait at the end.
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(load().crf, 30);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 2000));
}

TEST_F(MainWindowTest, ClosingTheWindowEndsTheEventLoopWithTheEnlargedPreviewOpen) {
  remember_ffmpeg_dir(tools_dir_);
  auto* window = new MainWindow;
  const QPointer<MainWindow> alive(window);
  QPointer<QWidget> enlarged;
  // Queued before the loop exists, so it runs as soon as run_until_closed starts it. Closing any
  // earlier would happen outside the loop and could not show that closing ends it.
  QTimer::singleShot(0, window, [&] {
    window->_open_preview_window();
    enlarged = test::probe(*window).preview_win();
    // The enlarged preview is a visible window besides the main one. Qt's own rule of quitting
    // when the last window closes would not apply while it stays open, so it has to go along.
    EXPECT_TRUE(enlarged && enlarged->isVisible());
    window->close();
  });
  bool stuck = false;
  QTimer guard;  // ends a loop that would otherwise go on for ever
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    stuck = true;
    // Leaves the loop with 3, which cannot be mistaken for the 0 of a normal end.
    QCoreApplication::exit(3);
  });
  guard.start(10000);
  EXPECT_EQ(run_until_closed(*qobject_cast<QApplication*>(QCoreApplication::instance()), window,
                             path(QStringLiteral("no-icon.ico"))),
            0);
  EXPECT_FALSE(stuck);
  // By the time the call returns the window has been deleted, and the enlarged preview with it;
  // the test frees neither.
  EXPECT_TRUE(alive.isNull());
  EXPECT_TRUE(enlarged.isNull());
}

TEST_F(MainWindowTest, ClosingDuringABatchAsksAndNoKeepsEverythingGoing) {
  auto window = open();
  ASSERT_TRUE(test::encoder_test_done(*window));
  ASSERT_TRUE(start_hanging_batch(*window)) << test::probe(*window).console()->text().toStdString();

  test::BoxSeen seen;
  test::answer_next_box(QMessageBox::No, &seen);
  // close() reports false because the window refused the close. The box was answered inside this
  // call, so its texts can be checked right after it.
  EXPECT_FALSE(window->close());
  EXPECT_EQ(seen.title, QStringLiteral("Sair"));
  EXPECT_EQ(seen.text, QStringLiteral("Há renderizações em andamento. Cancelar e sair?"));
  EXPECT_EQ(seen.buttons, (QStringList{QStringLiteral("Sim"), QStringLiteral("Não")}));
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(test::probe(*window).closing());
  EXPECT_TRUE(test::probe(*window).run()->runner()->is_running());
  // Still the same single render: refusing must neither stop it nor let the waiting job start.
  EXPECT_EQ(render_processes(), 1);
  // The pump goes on.
  test::probe(*window).run()->events().put(
      LogLine{QStringLiteral("ainda aqui"), QStringLiteral("info")});
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return test::console_texts(*test::probe(*window).console())
            .contains(QStringLiteral("ainda aqui"));
      },
      5000));

  // "Testar encoders de novo" while the batch runs does nothing.
  test::config_controls(*window).test_encoders->click();
  EXPECT_FALSE(test::config_controls(*window).section->detecting());
  EXPECT_FALSE(test::console_texts(*test::probe(*window).console())
                   .contains(QStringLiteral("Testando encoders de vídeo…")));
}

TEST_F(MainWindowTest, ClosingDuringABatchWithYesCancelsAndCloses) {
  remember_ffmpeg_dir(tools_dir_);
  QPointer<MainWindow> window = new MainWindow;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  ASSERT_TRUE(test::encoder_test_done(*window));
  ASSERT_TRUE(start_hanging_batch(*window)) << test::probe(*window).console()->text().toStdString();
  // The render's process id, to check that exactly it is gone afterwards.
  const QList<qint64> renders = fixtures::process_ids(QDir(tools_dir_).filePath(u"hang"_s));
  ASSERT_EQ(renders.size(), 1);
  // Kept because the count by program path alone would not tell whether this very process ended or
  // was merely replaced by another.
  const qint64 child = renders[0];

  test::output_controls(*window).crf->set(30);  // shown, not saved: this path does not save
  test::answer_next_box(QMessageBox::Yes);
  // Even with Yes the first close is refused: the window marks itself as closing, cancels the
  // batch and disappears only when the run has wound down, so the result is false here as well.
  EXPECT_FALSE(window->close());
  ASSERT_FALSE(window.isNull());  // it goes a little later
  EXPECT_TRUE(test::probe(*window).closing());
  EXPECT_GE(test::probe(*window).run()->runner()->stats().cancelled,
            1);  // the waiting job is already discarded
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
  EXPECT_FALSE(fixtures::process_alive(child));
  EXPECT_EQ(render_processes(), 0);
  // The cancelled render had already written part of its output, so an empty folder means that the
  // partial file was removed and not that none existed.
  EXPECT_EQ(output_files(), QStringList());
  // The stored value is still the default 23, although the control showed 30 when the window was
  // closed.
  EXPECT_EQ(load().crf, 23);
}

// ---- Tools and encoders -----------------------------------------------------------------------

bool shows_colour(QWidget* widget, QLatin1String colour) {
  const QImage image = widget->grab().toImage();
  // Every pixel is looked at, unlike in the search for red above, because the colour wanted here
  // covers only thin letters and a small dot. The tolerance of 8 still accepts slightly blended
  // edges.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (fixtures::near_colour(image.pixelColor(x, y), QColor(colour), 8)) {
        return true;
      }
    }
  }
  return false;
}

TEST_F(MainWindowTest, FoundToolsShowTheReadyStatusAndStartASilentTest) {
  auto window = open();
  EXPECT_EQ(test::probe(*window).ffmpeg_label()->text(),
            QStringLiteral("● pronto para renderizar"));
  EXPECT_TRUE(shows_colour(test::probe(*window).ffmpeg_label(), theme::SUCCESS));
  // The version is taken out of the tool's own first line: "ffmpeg version 7.1 …" is shown as
  // "ffmpeg 7.1", with the full path of the program below it.
  EXPECT_EQ(test::config_controls(*window).ffmpeg_info->text(),
            QStringLiteral("ffmpeg 7.1\n") +
                QDir(tools_dir_).filePath(fixtures::program_name(QStringLiteral("ffmpeg"))));
  EXPECT_TRUE(test::probe(*window).btn_start()->isEnabled());
  EXPECT_TRUE(test::logged(*test::probe(*window).console(),
                           QStringLiteral("ffmpeg encontrado: 7.1"), theme::SUCCESS));
  // The test starts by itself: nothing was remembered, yet its result comes in. (Whether it
  // is still running at this point depends on the machine's load.)
  ASSERT_TRUE(test::encoder_test_done(*window));
  EXPECT_EQ(test::config_controls(*window).section->encoders_ok(),
            QStringList{QStringLiteral("libx264")});
  // Silent: neither the test's start nor its result is logged.
  EXPECT_EQ(test::console_texts(*test::probe(*window).console()).filter(QStringLiteral("ncoders")),
            QStringList{});
}

TEST_F(MainWindowTest, TheWindowRunsWhileTheEncoderTestIsStillGoing) {
  const QString release = path(QStringLiteral("release"));
  // Replaces the fakes: h264_nvenc is the encoder under test, 0 the exit code of its test encode,
  // meaning it works, and the encode waits until the file `release` exists. That keeps the test
  // running for as long as this test needs.
  test::fake_ffmpeg_tools(tools_dir_, QStringLiteral("h264_nvenc"), 0, release);
  auto window = open();
  // Built, shown and ticking while the test encode still waits.
  EXPECT_TRUE(test::config_controls(*window).section->detecting());
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(10);
  test::probe(*window).run()->events().put(LogLine{QStringLiteral("pump"), QStringLiteral("info")});
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // Five ticks of a 10 ms timer together with a line carried by the pump show that the UI
        // thread is free. A thread blocked by the encoder test could do neither.
        return ticks >= 5 && test::console_texts(*test::probe(*window).console())
                                 .contains(QStringLiteral("pump"));
      },
      5000));
  // Checked again after the wait, since the ticks prove something only if the encoder test was
  // going on all the while. No partial result may show up before the answer.
  EXPECT_TRUE(test::config_controls(*window).section->detecting());
  EXPECT_EQ(test::config_controls(*window).section->encoders_ok(), QStringList());

  // Creating the file is the signal, its content does not matter. The temporary QFile closes it at
  // the end of the statement.
  QFile(release).open(QIODevice::WriteOnly);
  ASSERT_TRUE(test::encoder_test_done(*window));
  EXPECT_EQ(test::config_controls(*window).section->encoders_ok(),
            (QStringList{QStringLiteral("h264_nvenc"), QStringLiteral("libx264")}));
}

TEST_F(MainWindowTest, ARememberedEncoderListIsTestedAgainAtStartAndShownUntilTheAnswer) {
  // NVENC worked on an earlier day; its test encode fails now (a new driver, another card).
  const QString release = path(QStringLiteral("release"));
  // Exit code 1 makes the NVENC test encode fail this time, and holding it back until `release`
  // exists leaves time to look at the menu before the answer.
  test::fake_ffmpeg_tools(tools_dir_, QStringLiteral("h264_nvenc"), 1, release);
  AppSettings remembered;
  remembered.ffmpeg_dir = tools_dir_;
  remembered.encoders_ok = QStringLiteral("h264_nvenc,libx264");
  save(remembered);
  auto window = test::shown_window();
  EXPECT_TRUE(test::config_controls(*window).section->detecting());
  // The remembered list fills the menu meanwhile, so the GPU is still offered here. It disappears
  // only once the new test has failed.
  EXPECT_EQ(test::menu_items(*test::config_controls(*window).encoder),
            (QStringList{ConfigSection::AUTO_LABEL, QStringLiteral("GPU NVIDIA — NVENC"),
                         QStringLiteral("CPU — libx264 (compatibilidade máxima)")}));

  QFile(release).open(QIODevice::WriteOnly);
  ASSERT_TRUE(test::encoder_test_done(*window));
  EXPECT_EQ(test::config_controls(*window).section->encoders_ok(),
            QStringList{QStringLiteral("libx264")});
  EXPECT_EQ(test::menu_items(*test::config_controls(*window).encoder),
            (QStringList{ConfigSection::AUTO_LABEL,
                         QStringLiteral("CPU — libx264 (compatibilidade máxima)")}));
  EXPECT_EQ(test::config_controls(*window).section->_active_encoder().id,
            QStringLiteral("libx264"));
  // The stored list is replaced too. Otherwise the next start would offer the GPU again until its
  // test had failed once more.
  EXPECT_EQ(test::saved_settings(*window).encoders_ok, QStringLiteral("libx264"));
  // Silent, as the test without a remembered list.
  EXPECT_EQ(test::console_texts(*test::probe(*window).console()).filter(QStringLiteral("ncoders")),
            QStringList{});
}

// The start-up console opens with the tool search's answer, found or not, though the search
// answers from a worker after the window is built; the drop hint follows it.
TEST_F(MainWindowTest, StartUpConsoleOpensWithTheToolLineThenTheDropHint) {
  const QString empty = path(QStringLiteral("vazio"));
  QDir().mkpath(empty);
  const QString hint =
      QStringLiteral("Dica: você pode arrastar vídeos ou pastas direto para esta janela.");
  for (const bool found : {true, false}) {
    // Optional, so that PATH is changed only in the pass without tools. It is destroyed at the end
    // of that pass, which puts the old PATH back.
    std::optional<ScopedEnv> no_path;
    if (!found) {
      // PATH leads to an empty folder, so an ffmpeg installed on the machine running the test
      // cannot be found instead.
      no_path.emplace("PATH", QFile::encodeName(empty));
      remember_ffmpeg_dir(empty);
    }
    auto window = open(found);
    const QStringList lines = test::console_texts(*test::probe(*window).console());
    const QString tool_line = found ? QStringLiteral("ffmpeg encontrado: 7.1")
                                    : test::config_controls(*window).ffmpeg_info->text();
    ASSERT_FALSE(lines.isEmpty());
    // The not-found message spans several lines: its first opens the console.
    EXPECT_EQ(lines.at(0), tool_line.section(QLatin1Char('\n'), 0, 0))
        << lines.join(QLatin1Char('\n')).toStdString();
    // indexOf gives -1 for a missing line and 0 for the first one, so "greater than 0" asks both
    // that the hint is there and that something stands before it.
    EXPECT_GT(lines.indexOf(hint), 0) << (found ? "found" : "missing");
    EXPECT_EQ(lines.count(hint), 1);
  }
}

TEST_F(MainWindowTest, MissingToolsThenATypedFolderAndSearchAgain) {
  const QString empty = path(QStringLiteral("vazio"));
  QDir().mkpath(empty);
  const ScopedEnv path_env("PATH", QFile::encodeName(empty));
  QString message;
  // The expected message is obtained from the search itself under the same PATH, so the test does
  // not repeat its wording.
  try {
    find_tools();
  } catch (const FFmpegNotFound& missing) {
    message = missing.message();
  }
  // If it were empty, find_tools would have found an ffmpeg after all, and the rest of the test
  // would be about the wrong case.
  ASSERT_FALSE(message.isEmpty());

  auto window = open(false);
  EXPECT_EQ(test::probe(*window).ffmpeg_label()->text(),
            QStringLiteral("● falta instalar o ffmpeg"));
  EXPECT_TRUE(shows_colour(test::probe(*window).ffmpeg_label(), theme::DANGER));
  EXPECT_EQ(test::config_controls(*window).ffmpeg_info->text(), message);
  EXPECT_TRUE(test::probe(*window).console()->text().contains(message));
  EXPECT_FALSE(test::probe(*window).btn_start()->isEnabled());
  EXPECT_FALSE(ConfigProbe::tools(*window).has_value());
  EXPECT_FALSE(test::config_controls(*window).section->detecting());

  // The section has to be on screen first, as the simulated mouse click below is meant for a
  // visible button.
  window->_show_section(QStringLiteral("config"));
  test::config_controls(*window).ffmpeg_folder->set(tools_dir_);
  QTest::mouseClick(test::config_controls(*window).find_ffmpeg, Qt::LeftButton);
  // Read straight after the click, before any event is processed: the searching state is set by
  // the click itself, and the answer can come only later from the worker.
  EXPECT_EQ(test::probe(*window).ffmpeg_label()->text(), QStringLiteral("procurando ffmpeg…"));
  EXPECT_FALSE(test::probe(*window).btn_start()->isEnabled());
  ASSERT_TRUE(test::tool_search_done(*window));
  EXPECT_EQ(test::probe(*window).ffmpeg_label()->text(),
            QStringLiteral("● pronto para renderizar"));
  EXPECT_TRUE(shows_colour(test::probe(*window).ffmpeg_label(), theme::SUCCESS));
  EXPECT_TRUE(test::probe(*window).btn_start()->isEnabled());
  ASSERT_TRUE(ConfigProbe::tools(*window).has_value());
  EXPECT_EQ(ConfigProbe::tools(*window)->ffmpeg,
            QDir(tools_dir_).filePath(fixtures::program_name(QStringLiteral("ffmpeg"))));
}

// Fake tools in `dir` whose `ffmpeg -version` first writes its process id to `dir/pid`, then
// waits for the file `release` (forever when none is named, as `dir/hang_version`, found by
// that path) before it answers. Every other ffmpeg call goes, logged to `dir/calls`, to the
// fake tools of fake_ffmpeg_tools in `dir/real`.
QString slow_version_tools(const QString& dir, const QString& release = {}) {
  // The working fakes go into a sub-folder, and the program installed in `dir` stands in front of
  // them. Only the version question is slowed down; the rest behaves as with the usual fakes.
  const QString real = test::fake_ffmpeg_tools(QDir(dir).filePath(QStringLiteral("real")));
  fixtures::FakeTool ffmpeg;
  ffmpeg.when({QStringLiteral("-version")})
      .write(QDir(dir).filePath(QStringLiteral("pid")), QStringLiteral("{pid}\n"));
  if (release.isEmpty()) {
    // Without a release file the fake stays in the hanging program, so the version line and exit
    // code set up below matter only for the other variant. The program has a path of its own so
    // that a test can count its processes.
    ffmpeg.exec(fixtures::hanging_tool(dir, QStringLiteral("hang_version")),
                QStringList{QStringLiteral("120")});
  } else {
    ffmpeg.wait_for(release);
  }
  ffmpeg.print(QStringLiteral("ffmpeg version 7.1 Copyright (c) the FFmpeg developers\n"))
      .exit(0)
      .otherwise()
      .append(QDir(dir).filePath(QStringLiteral("calls")), QStringLiteral("{args}\n"))
      .exec(QDir(real).filePath(fixtures::program_name(QStringLiteral("ffmpeg"))))
      .install(dir, QStringLiteral("ffmpeg"));
  // ffprobe is passed on directly, neither delayed nor logged, so `calls` holds ffmpeg's calls
  // alone.
  fixtures::FakeTool()
      .exec(QDir(real).filePath(fixtures::program_name(QStringLiteral("ffprobe"))))
      .install(dir, QStringLiteral("ffprobe"));
  return dir;
}

QStringList lines_of(const QString& file) {
  // A file that does not exist yet reads as no lines, the same as an empty one. Callers can
  // therefore ask before the fake has written anything, and the newline at the end adds no empty
  // entry.
  QFile log(file);
  return log.open(QIODevice::ReadOnly)
             ? QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
             : QStringList();
}

// Counts the UI thread's 10 ms timer ticks while it lives.
struct TickCounter {
  TickCounter() {
    // The callback holds `this`, which stays valid because the timer is a member and stops with
    // the counter. The counter must therefore stay where it was made.
    QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
    timer.start(10);
  }
  QTimer timer;
  int ticks = 0;
};

// True once the pump has carried a line put on the queue now into the console, and the UI
// thread has ticked a few more times meanwhile.
bool pump_and_timers_go_on(MainWindow& window, TickCounter& counter, const QString& text) {
  // Only ticks from here on count: with 12 so far, 17 are needed. Those made before the call would
  // say nothing about the thread now.
  const int from = counter.ticks;
  test::probe(window).run()->events().put(LogLine{text, QStringLiteral("info")});
  return QTest::qWaitFor(
      [&] {
        return counter.ticks >= from + 5 &&
               test::console_texts(*test::probe(window).console()).contains(text);
      },
      5000);
}

TEST_F(MainWindowTest, TheToolSearchWaitsForFfmpegOffTheUiThread) {
  const QString release = path(QStringLiteral("release"));
  slow_version_tools(tools_dir_, release);
  // A remembered folder of two videos: their thumbnails and sample still wait for the tools.
  const QString videos = path(QStringLiteral("videos"));
  // The two files stay empty: the fake tools answer for them, and the list needs only their names.
  QDir().mkpath(videos);
  for (const char* name : {"a.mp4", "b.mp4"}) {
    QFile file(QDir(videos).filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  AppSettings remembered;
  remembered.ffmpeg_dir = tools_dir_;
  remembered.input_dir = videos;
  save(remembered);

  TickCounter counter;
  // Built directly, because test::shown_window would hand the window over only after the search
  // had been answered, and here the answer is held back.
  auto window = std::make_unique<MainWindow>();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // The pid file appears once the fake has been asked for its version, so from here on the search
  // is known to be waiting and not just about to start.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return QFileInfo::exists(QDir(tools_dir_).filePath(QStringLiteral("pid"))); }, 5000));
  // Shown, ticking and pumping while `ffmpeg -version` hangs.
  EXPECT_TRUE(pump_and_timers_go_on(*window, counter, QStringLiteral("pump")));
  EXPECT_TRUE(test::config_controls(*window).section->searching());
  EXPECT_EQ(test::probe(*window).ffmpeg_label()->text(), QStringLiteral("procurando ffmpeg…"));
  EXPECT_TRUE(shows_colour(test::probe(*window).ffmpeg_label(), theme::TEXT_3));
  EXPECT_FALSE(test::probe(*window).btn_start()->isEnabled());
  EXPECT_FALSE(ConfigProbe::tools(*window).has_value());
  EXPECT_FALSE(test::config_controls(*window).section->detecting());
  EXPECT_EQ(test::videos_controls(*window).list->videos().size(),
            2);  // the folder is back, without tools
  // No other call may reach ffmpeg before the search has named it: no thumbnail, no sample still
  // and no encoder test.
  EXPECT_EQ(lines_of(QDir(tools_dir_).filePath(QStringLiteral("calls"))), QStringList());

  QFile(release).open(QIODevice::WriteOnly);
  ASSERT_TRUE(test::tool_search_done(*window));
  EXPECT_EQ(test::probe(*window).ffmpeg_label()->text(),
            QStringLiteral("● pronto para renderizar"));
  EXPECT_TRUE(shows_colour(test::probe(*window).ffmpeg_label(), theme::SUCCESS));
  EXPECT_TRUE(test::probe(*window).btn_start()->isEnabled());
  EXPECT_TRUE(test::logged(*test::probe(*window).console(),
                           QStringLiteral("ffmpeg encontrado: 7.1"), theme::SUCCESS));
  // Now the listed videos get their thumbnails and the first one its sample still.
  const auto asked = [&](const char* video, const char* folder) {
    const QString target = QDir(config_dir()).filePath(QString::fromLatin1(folder));
    for (const QString& call : lines_of(QDir(tools_dir_).filePath(QStringLiteral("calls")))) {
      // A call counts only if it names both the video and the target folder. The folder is what
      // separates a thumbnail from a sample still of the same video. Both paths are turned to the
      // platform's separators, as they appear in the logged arguments.
      if (call.contains(fixtures::native(QDir(videos).filePath(QString::fromLatin1(video)))) &&
          call.contains(fixtures::native(target))) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return asked("a.mp4", THUMBS_DIR) && asked("b.mp4", THUMBS_DIR); }, 10000));
  // Only a.mp4, the first in the list, is asked about: the sample still is made for the first
  // video, while thumbnails are made for both.
  EXPECT_TRUE(QTest::qWaitFor([&] { return asked("a.mp4", REF_DIR); }, 10000));
  // The silent encoder test followed the search (it may be over already).
  EXPECT_TRUE(test::encoder_test_done(*window));
  // Read only after the encoder test has ended, so that its calls are in the log as well. Asking
  // ffmpeg for its list of encoders is the trace that the test leaves there.
  const QStringList calls = lines_of(QDir(tools_dir_).filePath(QStringLiteral("calls")));
  EXPECT_TRUE(std::ranges::any_of(
      calls, [](const QString& call) { return call.contains(QStringLiteral("-encoders")); }));
}

TEST_F(MainWindowTest, AToolSearchWhoseFfmpegNeverAnswersEndsAtTheTimeOut) {
  const QString folder = slow_version_tools(path(QStringLiteral("lento")));
  const QString empty = path(QStringLiteral("vazio"));
  QDir().mkpath(empty);
  const ScopedEnv path_env("PATH", QFile::encodeName(empty));
  // Opened with no ffmpeg in reach, so the first search fails quickly and the one started below is
  // the only one still open.
  auto window = open(false);
  ASSERT_EQ(test::probe(*window).ffmpeg_label()->text(),
            QStringLiteral("● falta instalar o ffmpeg"));

  const QString hang = QDir(folder).filePath(QStringLiteral("hang_version"));
  // Long enough for the fake to start and say so even where starting a program is slow (Wine on
  // a loaded machine), short enough for the test.
  test::config_controls(*window).section->set_version_timeout(std::chrono::seconds(5));
  // Typing the folder does not search by itself; the click on the button below starts the search.
  test::config_controls(*window).ffmpeg_folder->set(folder);
  TickCounter counter;
  QTest::mouseClick(test::config_controls(*window).find_ffmpeg, Qt::LeftButton);
  EXPECT_EQ(test::probe(*window).ffmpeg_label()->text(), QStringLiteral("procurando ffmpeg…"));
  EXPECT_TRUE(shows_colour(test::probe(*window).ffmpeg_label(), theme::TEXT_3));
  EXPECT_FALSE(test::probe(*window).btn_start()->isEnabled());
  // The search's ffmpeg has started (it lives for the time-out only, too short to be caught
  // among the processes on a loaded machine).
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return QFileInfo::exists(QDir(folder).filePath(QStringLiteral("pid"))); }, 30000));
  EXPECT_TRUE(pump_and_timers_go_on(*window, counter, QStringLiteral("pump")));
  ASSERT_TRUE(test::tool_search_done(*window));
  // Found, with a version it could not read.
  EXPECT_EQ(test::probe(*window).ffmpeg_label()->text(),
            QStringLiteral("● pronto para renderizar"));
  // The second "ffmpeg" stands where the version would be, since none came before the time-out.
  // The program is there all the same, so it counts as found and rendering is allowed.
  EXPECT_EQ(test::config_controls(*window).ffmpeg_info->text(),
            QStringLiteral("ffmpeg ffmpeg\n") +
                QDir(folder).filePath(fixtures::program_name(QStringLiteral("ffmpeg"))));
  EXPECT_TRUE(test::probe(*window).btn_start()->isEnabled());
  // Gone with the search's ffmpeg (on Windows its child ends a moment after it, with its job).
  EXPECT_TRUE(QTest::qWaitFor([&] { return fixtures::count_processes(hang) == 0; }, 10000));
}

TEST_F(MainWindowTest, OnlyTheLatestToolSearchAnswers) {
  const QString release = path(QStringLiteral("release"));
  const QString slow = slow_version_tools(path(QStringLiteral("lento")), release);
  auto window = open();
  ASSERT_TRUE(test::encoder_test_done(*window));
  // A search that hangs, then one in the working folder: the working one answers, and the
  // slow one's late answer changes nothing.
  test::config_controls(*window).ffmpeg_folder->set(slow);
  test::config_controls(*window).find_ffmpeg->click();
  // The first search must really be waiting in its ffmpeg before the second starts. Otherwise it
  // might be dropped before it ran, and there would be no late answer to ignore.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return QFileInfo::exists(QDir(slow).filePath(QStringLiteral("pid"))); }, 30000));
  test::config_controls(*window).ffmpeg_folder->set(tools_dir_);
  test::config_controls(*window).find_ffmpeg->click();
  ASSERT_TRUE(test::tool_search_done(*window));
  const QString ffmpeg =
      QDir(tools_dir_).filePath(fixtures::program_name(QStringLiteral("ffmpeg")));
  EXPECT_EQ(ConfigProbe::tools(*window)->ffmpeg, ffmpeg);
  // The fake writes its process id as the only line. A missing line would give 0 here.
  const qint64 pid = lines_of(QDir(slow).filePath(QStringLiteral("pid"))).value(0).toLongLong();
  QFile(release).open(QIODevice::WriteOnly);
  // With its ffmpeg gone, the older search has nothing left to wait for, so any answer of its own
  // is due now.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fixtures::process_alive(pid); }, 30000));
  // A line sent through the pump after that gives the event loop time to deliver such an answer,
  // so the checks below are not made too early.
  test::probe(*window).run()->events().put(
      LogLine{QStringLiteral("depois"), QStringLiteral("info")});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return test::console_texts(*test::probe(*window).console())
            .contains(QStringLiteral("depois"));
      },
      5000));
  EXPECT_EQ(ConfigProbe::tools(*window)->ffmpeg, ffmpeg);
  EXPECT_EQ(test::config_controls(*window).ffmpeg_info->text(),
            QStringLiteral("ffmpeg 7.1\n") + ffmpeg);
}

// Closing kills the ffmpeg a tool search or an encoder test waits for, and joins their threads
// at once. A close that waited for the child would return only once the helper gives up and
// releases it.
TEST_F(MainWindowTest, ClosingNeverWaitsForAToolSearchOrAnEncoderTest) {
  const QString release = path(QStringLiteral("release"));
  const auto closed_without_waiting = [&release](std::unique_ptr<MainWindow>& window) {
    // The window is destroyed in the first function. The second creates the release file only if
    // that takes longer than 20 seconds, and the result is true when the destruction finished
    // without such help.
    const bool unreleased = fixtures::returns_unreleased(
        [&] { window.reset(); }, [&] { QFile(release).open(QIODevice::WriteOnly); },
        std::chrono::seconds(20));
    QTest::qWait(0);  // its answer, were it posted, would arrive now
    return unreleased;
  };
  {
    // The search still waiting for `ffmpeg -version`.
    const QString slow = slow_version_tools(path(QStringLiteral("lento")), release);
    remember_ffmpeg_dir(slow);
    // Built directly for the same reason as before: the search must still be open when the window
    // is destroyed.
    auto window = std::make_unique<MainWindow>();
    const QString pid_file = QDir(slow).filePath(QStringLiteral("pid"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(pid_file); }, 5000));
    const qint64 pid = lines_of(pid_file).value(0).toLongLong();
    EXPECT_TRUE(closed_without_waiting(window));
    // Checked right after the window is gone: the process has to be ended by the close itself, not
    // at some later moment.
    EXPECT_FALSE(fixtures::process_alive(pid));
  }
  // A slow close in the first half would have created the file. Left in place, it would let the
  // encode below finish at once, with nothing to wait for.
  QFile::remove(release);
  {
    // The encoder test still waiting for its test encode.
    test::fake_ffmpeg_tools(tools_dir_, QStringLiteral("h264_nvenc"), 0, release);
    // The start of the command line tells the test encode apart from other calls of the same
    // program, such as the one for its version.
    const QString encode =
        QDir(tools_dir_).filePath(fixtures::program_name(QStringLiteral("ffmpeg"))) +
        QStringLiteral(" -hide_banner -loglevel");
    auto window = open();
    ASSERT_TRUE(test::config_controls(*window).section->detecting());
    // Detecting may begin before the child exists, so the close is tried only once the encode runs
    // and there is a process to kill.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixtures::count_processes(encode) == 1; }, 5000));
    EXPECT_TRUE(closed_without_waiting(window));
    EXPECT_EQ(fixtures::count_processes(encode), 0);
  }
}

TEST_F(MainWindowTest, DetectionThatFindsOnlyTheCpu) {
  auto window = open();
  // The remembered settings (none here) already refreshed the menu before any detection.
  const QStringList cpu_only{QStringLiteral("Automático (recomendado)"),
                             QStringLiteral("CPU — libx264 (compatibilidade máxima)")};
  EXPECT_EQ(test::menu_items(*test::config_controls(*window).encoder), cpu_only);
  ASSERT_TRUE(test::encoder_test_done(*window));
  EXPECT_EQ(test::menu_items(*test::config_controls(*window).encoder), cpu_only);
  EXPECT_EQ(
      test::config_controls(*window).encoder_info->text(),
      QStringLiteral("Usando a CPU. Nenhuma placa compatível passou no teste nesta máquina."));

  test::probe(*window).console()->clear();
  test::config_controls(*window).test_encoders->click();
  // The click logs its start at once, before the result is in. The test at start-up stays silent,
  // so the console was cleared only to have these two lines to itself.
  EXPECT_TRUE(test::logged(*test::probe(*window).console(),
                           QStringLiteral("Testando encoders de vídeo…"), theme::TEXT_2));
  ASSERT_TRUE(test::encoder_test_done(*window));
  EXPECT_TRUE(test::logged(*test::probe(*window).console(),
                           QStringLiteral("Encoders disponíveis: libx264"), theme::TEXT_2));
}

TEST_F(MainWindowTest, CpuChosenWhileNvencWorks) {
  test::fake_ffmpeg_tools(tools_dir_, QStringLiteral("h264_nvenc"), 0);
  auto window = open();
  ASSERT_TRUE(test::encoder_test_done(*window));
  EXPECT_EQ(test::config_controls(*window).section->encoders_ok(),
            (QStringList{QStringLiteral("h264_nvenc"), QStringLiteral("libx264")}));
  EXPECT_EQ(
      test::menu_items(*test::config_controls(*window).encoder),
      (QStringList{QStringLiteral("Automático (recomendado)"), QStringLiteral("GPU NVIDIA — NVENC"),
                   QStringLiteral("CPU — libx264 (compatibilidade máxima)")}));
  // Nothing was chosen, so the automatic setting takes the working GPU ahead of the CPU.
  EXPECT_EQ(test::config_controls(*window).section->_active_encoder().id,
            QStringLiteral("h264_nvenc"));
  EXPECT_EQ(
      test::config_controls(*window).encoder_info->text(),
      QStringLiteral("Usando h264_nvenc. Na medição interna a GPU ficou ~3,8× mais rápida que a "
                     "CPU, com arquivo e qualidade equivalentes. Se falhar num vídeo, o app "
                     "refaz na CPU sozinho."));

  // The user picks the CPU.
  const int cpu = test::config_controls(*window).encoder->findText(
      QStringLiteral("CPU — libx264 (compatibilidade máxima)"));
  // Changing the index from code does not send `activated`, which Qt keeps for a choice made by
  // the user. It is emitted by hand on the next line so that the window reacts as to a real pick.
  test::config_controls(*window).encoder->setCurrentIndex(cpu);
  emit test::config_controls(*window).encoder->activated(cpu);
  EXPECT_EQ(test::config_controls(*window).section->encoder_pref(), QStringLiteral("libx264"));
  EXPECT_EQ(test::config_controls(*window).section->_active_encoder().id,
            QStringLiteral("libx264"));
  EXPECT_EQ(
      test::config_controls(*window).encoder_info->text(),
      QStringLiteral("Usando a CPU. Há placa de vídeo disponível aqui — trocar acelera bastante."));

  // A logged test names the encoder in use when a GPU works.
  test::probe(*window).console()->clear();
  // Back to the first entry, the automatic one, so that the GPU is in use again when the logged
  // test names it.
  test::config_controls(*window).encoder->setCurrentIndex(0);
  emit test::config_controls(*window).encoder->activated(0);
  test::config_controls(*window).test_encoders->click();
  ASSERT_TRUE(test::encoder_test_done(*window));
  EXPECT_TRUE(
      test::logged(*test::probe(*window).console(),
                   QStringLiteral("Encoders disponíveis: h264_nvenc, libx264 — usando h264_nvenc"),
                   theme::SUCCESS));
}

TEST_F(MainWindowTest, SectionTextsOfOutputAndConfiguration) {
  auto window = open();
  EXPECT_EQ(test::output_controls(*window).speed->currentText(), QStringLiteral("fast"));
  EXPECT_EQ(test::menu_items(*test::output_controls(*window).speed), PRESETS);
  EXPECT_TRUE(test::output_controls(*window).session->isChecked());
  EXPECT_TRUE(test::output_controls(*window).skip->isChecked());
  EXPECT_TRUE(test::config_controls(*window).live->isChecked());
  EXPECT_EQ(test::output_controls(*window).crf->get(), 23);
  // The default depends on the machine running the test, so it is compared with the same function
  // and not with a fixed number.
  EXPECT_EQ(test::config_controls(*window).workers->get(), machine_default_workers());
  EXPECT_EQ(test::config_controls(*window).workers->maximum(), 4);
  EXPECT_EQ(test::config_controls(*window).config_path->text(), fixtures::native(config_dir()));
  // Every text of the two sections, in the section it belongs to.
  const auto texts_of = [&](const char* id) {
    QStringList texts;
    for (const auto& [section, frame] : test::probe(*window).secoes()) {
      // Texts are gathered for one section at a time, so a label that moved to the wrong section
      // fails here even though the window still shows it somewhere.
      if (section != QLatin1String(id)) {
        continue;
      }
      for (QLabel* label : frame->findChildren<QLabel*>()) {
        texts.append(label->text());
      }
      for (QAbstractButton* button : frame->findChildren<QAbstractButton*>()) {
        texts.append(button->text());
      }
    }
    return texts;
  };
  const std::pair<const char*, const char*> expected[] = {
      {"saida", "Saída"},
      {"saida", "Onde salvar os vídeos editados"},
      {"saida", "Abrir pasta de saída"},
      {"saida", "Qualidade (CRF — menor = melhor)"},
      {"saida", "Velocidade"},
      {"saida", "Criar uma pasta para cada edição"},
      {"saida",
       "Cada renderização vai para uma subpasta própria (data e hora, ou o nome que você "
       "escolher). Nada é sobrescrito."},
      {"saida", "Pular arquivos que já existem na saída"},
      {"config", "Ajuda"},
      {"config", "Rever o tutorial"},
      {"config", "CadriLumen Editor  ·  versão 1.1.0"},
      {"config", "ffmpeg"},
      {"config",
       "O motor que renderiza. O app procura sozinho; informe a pasta só se ele não "
       "achar."},
      {"config", "Pasta dos binários (opcional)"},
      {"config", "Procurar de novo"},
      {"config", "Desempenho"},
      {"config", "Encoder de vídeo"},
      {"config", "Testar encoders de novo"},
      {"config", "Renderizações simultâneas"},
      {"config",
       "O ffmpeg já usa vários núcleos por vídeo. Mais de 2 ao mesmo tempo raramente "
       "acelera, e deixa a máquina pesada."},
      {"config", "Mostrar o vídeo rodando no preview"},
      {"config", "Arquivos do programa"},
      {"config", "Abrir pasta de configurações"},
  };
  // The list is searched for whole entries, so a text has to match completely, with its spaces and
  // punctuation, and not just occur inside a longer one.
  for (const auto& [id, text] : expected) {
    EXPECT_TRUE(texts_of(id).contains(QString::fromUtf8(text))) << id << ": " << text;
  }

  // Every wrapped text of the two sections gets the height its lines need: none is cut.
  for (const char* id : {"saida", "config"}) {
    // A layout gives its labels their final size only when the section is shown and the pending
    // events have run; heights read before that would mean nothing.
    window->_show_section(QString::fromLatin1(id));
    QTest::qWait(0);
    for (const auto& [section, frame] : test::probe(*window).secoes()) {
      if (section != QLatin1String(id)) {
        continue;
      }
      for (QLabel* label : frame->findChildren<QLabel*>()) {
        // Only wrapped labels have a height that depends on their width. Labels named
        // card_subtitle are left out of the measurement.
        if (label->wordWrap() && label->objectName() != QLatin1String("card_subtitle")) {
          EXPECT_GE(label->height(), label->heightForWidth(label->width()))
              << id << ": " << label->text().toStdString();
        }
      }
    }
  }
}

}  // namespace
}  // namespace cadrilumen::ui
