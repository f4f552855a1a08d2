// The videos section of the main window offscreen: the pick dialogs, loading a folder, drops on
// the window, and the thumbnail and sample-still workers with the real ffmpeg behind a wrapper
// script that logs (and, when told, holds) every run.
#include "core/scanner.h"
#include "fixtures.h"
#include "media/process.h"
#include "modal.h"
#include "scoped_config.h"
#include "section_controls.h"
#include "settings/settings.h"
#include "settings/tour_state.h"
#include "theme/theme.h"
#include "ui/dialogs.h"
#include "ui/dnd.h"
#include "ui/main_window.h"
#include "ui/widgets/console.h"
#include "ui/widgets/preview.h"
#include "ui/widgets/videolist.h"
#include "window_checks.h"
#include "window_probe.h"
#include "xvfb_harness.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

using namespace Qt::StringLiterals;

namespace cadrilumen::ui {
namespace {

using fixtures::ScopedConfigDir;
using test::logged;

// The three colours differ strongly in their main channel (red against green is 220 to 40 in the
// red channel), so one pixel of an encoded and scaled picture still tells which clip it came from,
// even with the margin of 30 the tests allow.
const QColor RED(220, 40, 40);
const QColor GREEN(40, 200, 60);
const QColor BLUE(40, 70, 220);

// A clip of one colour, `width` × `height`, two seconds at 10 frames per second.
QString colour_clip(const QString& path, const QColor& colour, int width = 180, int height = 320) {
  // Callers pass paths such as "tres/a.mp4" whose folder does not exist yet, and ffmpeg does not
  // create folders for its output.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // QColor names RED "#dc2828", while the lavfi source is given "0xdc2828", hence the replace. The
  // -y flag lets a second call overwrite a clip at the same path, which the test of a replaced
  // video relies on.
  const ProcessResult result =
      run_process({fixtures::system_ffmpeg(), QStringLiteral("-hide_banner"),
                   QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                   QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("color=c=%1:s=%2x%3:d=2:r=10")
                       .arg(colour.name().replace(QLatin1Char('#'), QStringLiteral("0x")))
                       .arg(width)
                       .arg(height),
                   QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                   QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
                   QStringLiteral("yuv420p"), QFileInfo(path).absoluteFilePath()},
                  std::chrono::seconds(60));
  // An EXPECT, as the ASSERT macros return without a value and so do not compile in a function
  // that returns one. A failed encode therefore marks the test as failed, but the path is still
  // returned.
  EXPECT_TRUE(result.succeeded()) << result.err_text().toStdString();
  return QFileInfo(path).absoluteFilePath();
}

// An unreadable or missing image gives an invalid QColor instead of an error. RecordingRun stores
// that value as well, so the number of recorded colours counts the stills handled, and a bad still
// shows up when its colour is compared.
QColor centre_colour(const QString& image_file) {
  const QImage image(image_file);
  return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// One ffmpeg run as the wrapper logged it: "thumb" (output under thumbs/) or "ref", its input
// and its output.
struct FfmpegRun {
  // The kind comes from the rule of the wrapper script that matched the run, not from anything
  // ffmpeg reports.
  QString kind;
  QString phase;  // "start" or "end"
  QString input;
  // Filled for "start" lines. The wrapper leaves the output out of its "end" lines, so it is empty
  // there.
  QString output;
};

// The run controller with every event it handles recorded: the thumbnails in arrival order and
// the centre colour of each sample still when it was handled (the next still overwrites its file).
class RecordingRun : public RunController {
 public:
  // Notes the event first and then hands it to the real controller. Thumbnails are kept whole, and
  // of the preview clips just those named "__ref__" count as sample stills; other events pass
  // through unrecorded.
  void _handle(const Event& event) override {
    if (const auto* thumb = std::get_if<ThumbReady>(&event)) {
      thumbs.push_back(*thumb);
    } else if (const auto* clip = std::get_if<PreviewClip>(&event);
               clip && clip->name == QLatin1String("__ref__")) {
      // The picture is read here, while the event is being handled, because a test looking at the
      // file later could find the next still in it. With an empty frame list, value(0) gives an
      // empty path and an invalid colour is recorded.
      sample_colours.push_back(centre_colour(clip->frames.value(0)));
    }
    // Without this call the window would receive neither thumbnails nor stills, and the tests that
    // look at the grid and the preview would wait until they time out.
    RunController::_handle(event);
  }
  std::vector<ThumbReady> thumbs;
  std::vector<QColor> sample_colours;
};

// The main window with a recording run controller.
class RecordingWindow : public MainWindow {
 public:
  // The controller goes in through the constructor, so it is in place from the start and the casts
  // in the member initialisers below hold. Passing another controller type here would make them
  // undefined behaviour, as static_cast does not check.
  RecordingWindow() : MainWindow(std::make_unique<RecordingRun>()) {}

  // The video paths in order of arrival, which need not be list order when two workers overlap.
  // Tests with a single worker compare it directly with the clip list.
  QStringList thumb_videos() const {
    QStringList videos;
    for (const ThumbReady& thumb : thumbs) {
      videos.append(thumb.video);
    }
    return videos;
  }

  // References into the controller, bound once the MainWindow base is built and run() can be
  // asked. They see each new event without another lookup, and stay valid as long as the window
  // keeps that same controller.
  std::vector<ThumbReady>& thumbs = static_cast<RecordingRun&>(*test::probe(*this).run()).thumbs;
  std::vector<QColor>& sample_colours =
      static_cast<RecordingRun&>(*test::probe(*this).run()).sample_colours;
};

// True once the window has found the machine's ffmpeg and finished its encoder test.
bool settled(MainWindow& window) {
  // The encoder test is waited for after the tools are found. If no tools turn up within 20
  // seconds, the && skips the second wait and the result is false.
  return QTest::qWaitFor([&] { return ConfigProbe::tools(window).has_value(); }, 20000) &&
         test::encoder_test_done(window);
}

// The usual course of a test here: make clips, put the wrapper in with use_wrapper, load a folder,
// wait until the recorded events or the log reach an expected count, then compare. Waiting on
// counts and not on fixed times keeps the tests independent of how fast ffmpeg runs.
class VideosSection : public test::WindowFixture<RecordingWindow> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    window_ = std::make_unique<RecordingWindow>();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // The tests put their own tools in (or none): first the window's own search and encoder
    // test end, so neither replaces them later.
    ASSERT_TRUE(settled(*window_));
  }

  // The real ffmpeg behind a fake that logs every run (one tab-separated line written at
  // once, as runs overlap) and, while `gate` is missing, holds the runs of kind `hold` ("thumb"
  // or "ref"; a held thumbnail run first writes a partial file).
  void use_wrapper(const QString& hold = {}) {
    const QString bin = path(QStringLiteral("bin"));
    fixtures::FakeTool fake;
    // Each pass adds one rule to the script. The thumbnail rule, matched on the last argument (the
    // output path), has to come first, since the second pass adds the catch-all that takes the
    // remaining runs as "ref".
    for (const QString& kind : {QStringLiteral("thumb"), QStringLiteral("ref")}) {
      if (kind == QLatin1String("ref")) {
        fake.otherwise();
      } else {
        fake.when_last(fixtures::native(QStringLiteral("/thumbs/")));
      }
      // The partial file is written before the start line is logged. A test that has seen the
      // start line can thus count on the file being there, as
      // AThumbnailBeingWrittenIsNeverTakenAsFinished does.
      if (kind == hold && kind == QLatin1String("thumb")) {
        fake.write(QStringLiteral("{out}"), QStringLiteral("partial"));
      }
      // Logged before the wait on the gate, so a held run is already visible to runs() and a test
      // can act while ffmpeg is stopped at a known point.
      fake.append(log_file(), kind + QStringLiteral("\tstart\t{in}\t{out}\n"));
      if (kind == hold) {
        fake.wait_for(gate_file());
      }
      // The end line is logged whatever the outcome of ffmpeg, and the exit status comes last. A
      // run on an unreadable video therefore still gets its end line, which the test with the
      // broken file waits for.
      fake.run(fixtures::system_ffmpeg())
          .append(log_file(), kind + QStringLiteral("\tend\t{in}\n"))
          .exit_status();
    }
    fake.install(bin, QStringLiteral("ffmpeg"));
    // The wrapper replaces ffmpeg alone; ffprobe stays the system's own, so probing leaves no
    // lines in the log.
    ConfigProbe::tools(*window_) =
        FFmpegTools{QDir(bin).filePath(fixtures::program_name(QStringLiteral("ffmpeg"))),
                    fixtures::system_ffprobe(), QStringLiteral("ffmpeg")};
    // The window's tools and those of the videos section are set separately. Loading a folder
    // after this starts its runs through the wrapper.
    test::videos_section(*window_).set_tools(ConfigProbe::tools(*window_));
  }
  QString log_file() const { return path(QStringLiteral("runs.log")); }
  // The existence of this file is the signal and its content does not matter. Nothing removes it
  // during a test, so once the gate is open later runs of the held kind pass straight through.
  QString gate_file() const { return path(QStringLiteral("gate")); }
  void open_gate() const {
    // Opening for writing creates the empty file, and that releases the runs waiting for it.
    QFile gate(gate_file());
    ASSERT_TRUE(gate.open(QIODevice::WriteOnly));
  }

  // Reads the whole log anew on each call, so it can be polled inside qWaitFor. By default it
  // returns the start lines of both kinds, in the order the runs began.
  std::vector<FfmpegRun> runs(const QString& kind = {},
                              const QString& phase = QStringLiteral("start")) {
    std::vector<FfmpegRun> found;
    QFile file(log_file());
    // No log file simply means that no run has started yet; the pollers rely on getting an empty
    // list here and not a failure.
    if (!file.open(QIODevice::ReadOnly)) {
      return found;
    }
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
      const QStringList parts = line.split(QLatin1Char('\t'));
      // The text after the final newline is an empty piece with one field and is skipped. An end
      // line such as "ref, end, /x/a.mp4" has exactly three fields and passes, with value(3)
      // giving an empty output.
      if (parts.size() < 3) {
        continue;
      }
      const FfmpegRun run{parts[0], parts[1], parts[2], parts.value(3)};
      if ((kind.isEmpty() || run.kind == kind) && run.phase == phase) {
        found.push_back(run);
      }
    }
    return found;
  }
  // The inputs as the script saw them, in the platform's own path form. Expected lists therefore
  // go through fixtures::native before they are compared.
  QStringList inputs(const std::vector<FfmpegRun>& list) const {
    QStringList names;
    for (const FfmpegRun& run : list) {
      names.append(run.input);
    }
    return names;
  }

  // Three clips of distinct colours in `folder`: a.mp4 red, b.mp4 green, c.mp4 blue.
  QStringList three_clips(const QString& folder) {
    // The names sort in the order in which they are returned, so clips[i] is also the i-th video
    // the scanner lists and the i-th slot of the grid. The paths are absolute, like those in the
    // events.
    return {colour_clip(path(folder + QStringLiteral("/a.mp4")), RED),
            colour_clip(path(folder + QStringLiteral("/b.mp4")), GREEN),
            colour_clip(path(folder + QStringLiteral("/c.mp4")), BLUE)};
  }

  // three_clips in "tres", loaded through the wrapper holding `hold`.
  QStringList load_three_clips(const QString& hold = {}) {
    const QStringList clips = three_clips(QStringLiteral("tres"));
    // The wrapper must be in place before the load, because loading is what starts the thumbnail
    // and still runs.
    use_wrapper(hold);
    test::load_folder(*window_, path(QStringLiteral("tres")));
    return clips;
  }

  // The slots of the current grid, in list order.
  QList<QLabel*> slots_shown() const {
    QList<QLabel*> found;
    for (QLabel* label : test::videos_controls(*window_).list->findChildren<QLabel*>(
             QStringLiteral("videoThumb"))) {
      // isVisibleTo asks whether the label would show if the list did. Slots scrolled out of view
      // therefore count, while labels that are themselves hidden, or sit in a hidden parent, do
      // not.
      if (label->isVisibleTo(test::videos_controls(*window_).list)) {
        found.append(label);
      }
    }
    return found;
  }
  // The tick boxes that belong to the list as it stands now. The tests use index i for video i,
  // and wait for the expected number before they click.
  QList<QCheckBox*> ticks_shown() const {
    QList<QCheckBox*> found;
    for (QCheckBox* box : test::videos_controls(*window_).list->findChildren<QCheckBox*>()) {
      if (box->isVisibleTo(test::videos_controls(*window_).list)) {
        found.append(box);
      }
    }
    return found;
  }
  bool all_slots_show_pictures(int count) const {
    const QList<QLabel*> shown = slots_shown();
    // The size is checked first because all_of is true for an empty range: a grid not built yet
    // would otherwise count as complete.
    return shown.size() == count && std::all_of(shown.begin(), shown.end(), [](QLabel* slot) {
             return !slot->pixmap().isNull();
           });
  }
};

// ---- The card and the ways in -------------------------------------------------------------------

TEST_F(VideosSection, CardHoldsTheTwoPickButtonsSideBySideOverTheList) {
  RecordingWindow& w = *window_;
  EXPECT_EQ(test::videos_controls(w).pick_files->text(), QStringLiteral("Escolher arquivos"));
  EXPECT_EQ(test::videos_controls(w).pick_folder->text(), QStringLiteral("Carregar pasta"));
  const QRect files = test::videos_controls(w).pick_files->geometry();
  const QRect folder = test::videos_controls(w).pick_folder->geometry();
  EXPECT_EQ(files.height(), 34);
  EXPECT_EQ(files.top(), folder.top());
  // QRect::right() is left + width - 1, so the extra 1 gives the true gap. With one button
  // covering x 0 to 99 and the next starting at 106, it is 106 - 99 - 1 = 6.
  EXPECT_EQ(folder.left() - files.right() - 1, 6);
  // One pixel of difference is allowed, since an odd width cannot be split evenly.
  EXPECT_LE(std::abs(files.width() - folder.width()), 1) << "the row's width shared";
  const QPoint list_top = test::videos_controls(w).list->mapTo(&w, QPoint(0, 0));
  // The mapped point is the first row under the button. Taking 1 off turns the comparison into "at
  // or below": with that row at y 134, a list starting at 134 passes and one at 133 does not.
  EXPECT_GT(list_top.y(),
            test::videos_controls(w).pick_files->mapTo(&w, QPoint(0, files.height())).y() - 1);
  EXPECT_TRUE(test::videos_controls(w).list->isVisibleTo(&w))
      << "the videos section is the first one shown";
}

TEST_F(VideosSection, LoadingAFolderSavesItAsTheInputAndSaysWhatWasFound) {
  RecordingWindow& w = *window_;
  // Without tools the section starts no ffmpeg runs on the empty files made below, which are no
  // real videos. Several tests that look at the list alone do the same.
  test::videos_section(w).set_tools(std::nullopt);
  QDir().mkpath(path(QStringLiteral("perfil/sub")));
  for (const char* name : {"perfil/b.mp4", "perfil/sub/a.mov", "perfil/notas.txt"}) {
    QFile file(path(QString::fromUtf8(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QDir().mkpath(path(QStringLiteral("vazia")));
  struct Case {
    QString folder;
    bool log;
    int listed;
    QString line;  // empty: no line
    QLatin1String colour;
  };
  // The second case shows that loading an empty folder still makes it the input root and empties
  // the list, unlike picking one in the dialog. The third repeats the first silently: same list
  // and same saved folder, but no console line.
  const std::vector<Case> cases = {
      {path(QStringLiteral("perfil")), true, 2,
       QStringLiteral("2 vídeo(s) carregado(s) de perfil."), theme::SUCCESS},
      {path(QStringLiteral("vazia")), true, 0, QStringLiteral("Nenhum vídeo em vazia."),
       theme::WARN},
      {path(QStringLiteral("perfil")), false, 2, {}, theme::SUCCESS},
  };
  for (const Case& c : cases) {
    const QStringList before = test::console_texts(*test::probe(w).console());
    test::load_folder(w, c.folder, c.log);
    // Compared with the scanner's own answer, so order counts too; the number below is checked
    // apart from it, so that an error in the scanner cannot hide in both sides.
    EXPECT_EQ(test::videos_controls(w).list->videos(), find_videos(c.folder))
        << c.folder.toStdString();
    EXPECT_EQ(test::videos_controls(w).list->videos().size(), c.listed);
    EXPECT_EQ(test::videos_section(w).input_root(), c.folder);
    EXPECT_EQ(test::saved_settings(w).input_dir, c.folder) << "saved at once";
    // Cutting off as many lines as were there before leaves what this load added. The third case
    // depends on it, since its folder's line is already in the console from the first.
    const QStringList added = test::console_texts(*test::probe(w).console()).mid(before.size());
    if (c.line.isEmpty()) {
      EXPECT_TRUE(added.isEmpty()) << added.join(QLatin1Char('|')).toStdString();
    } else {
      EXPECT_EQ(added, QStringList{c.line});
      EXPECT_TRUE(logged(*test::probe(w).console(), c.line, c.colour));
    }
  }
}

#if !defined(Q_OS_WIN)  // Windows names are UTF-16: every one has a QString path
TEST_F(VideosSection, VideosWithNamesOutsideUtf8AreCountedInAWarning) {
  RecordingWindow& w = *window_;
  test::videos_section(w).set_tools(std::nullopt);
  const QString folder = path(QStringLiteral("perfil"));
  QDir().mkpath(folder);
  // The bytes 0xff, 0xfe and 0xfd do not occur in UTF-8, so two of the three names have no
  // faithful QString form and just a.mp4 can be listed.
  for (const QByteArray& name :
       {QByteArray("a.mp4"), QByteArray("b\xff.mp4"), QByteArray("c\xfe\xfd.mov")}) {
    const QByteArray raw = QFile::encodeName(folder) + '/' + name;
    // The files are made with the system call because QFile takes a QString, which could not carry
    // these bytes unchanged.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << raw.constData();
    ::close(fd);
  }
  // The count is the number of files left out, here 2 of 3. The wording is pinned once as a
  // literal, and the same string is then looked for in the console.
  const QString warning = undecodable_names_text(2);
  ASSERT_EQ(warning, QStringLiteral("2 arquivo(s) de vídeo com nome ilegível (fora do UTF-8) "
                                    "ficaram de fora; renomeie-os para incluí-los."));
  // Loaded by the user, and silently at start: both say it.
  for (const bool log : {true, false}) {
    SCOPED_TRACE(log);
    // Cleared on each pass, or the warning from the first load would satisfy the check for the
    // silent one.
    test::probe(w).console()->clear();
    test::load_folder(w, folder, log);
    EXPECT_EQ(test::videos_controls(w).list->videos(),
              QStringList{QDir(folder).filePath(QStringLiteral("a.mp4"))});
    EXPECT_TRUE(logged(*test::probe(w).console(), warning, theme::WARN))
        << test::console_texts(*test::probe(w).console()).join(QLatin1Char('|')).toStdString();
  }
}
#endif

// `count` empty videos spread over sub-folders of `folder`, a tree that takes the scanner a while.
QStringList many_videos(const QString& folder, int count) {
  QStringList made;
  for (int i = 0; i < count; ++i) {
    // Videos are dealt out in turn over at most 40 folders: 6000 of them give 150 per folder,
    // while a count of 2 makes perfil_0 and perfil_1 with one video each. The returned order is
    // that of creation, not the scanner's, so callers compare sizes.
    const QString sub = QDir(folder).filePath(QStringLiteral("perfil_%1").arg(i % 40));
    QDir().mkpath(sub);
    made.append(QDir(sub).filePath(QStringLiteral("v%1.mp4").arg(i)));
    QFile file(made.back());
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  }
  return made;
}

TEST_F(VideosSection, ALargeTreeIsScannedWhileTheWindowGoesOnAndANewerLoadWins) {
  RecordingWindow& w = *window_;
  test::videos_section(w).set_tools(std::nullopt);
  const QString large = path(QStringLiteral("raiz"));
  const QStringList videos = many_videos(large, 6000);
  const QString small = path(QStringLiteral("pequena"));
  many_videos(small, 2);

  int ticks = 0;
  QTimer tick;
  // A timer with interval 0 fires on each turn of the event loop. If the scan blocked the window's
  // thread, the count would still be 0 once the list is there.
  QObject::connect(&tick, &QTimer::timeout, &w, [&] { ++ticks; });
  tick.start(0);
  // Called directly and not through test::load_folder, after which other tests find the list
  // ready: here the state between the start of the scan and its answer is what matters.
  test::videos_section(w)._load_folder(large);
  // Back at once, the list still to come: the scan runs on a worker.
  EXPECT_TRUE(test::videos_section(w).scanning());
  EXPECT_TRUE(test::videos_controls(w).list->videos().isEmpty());
  EXPECT_EQ(test::videos_section(w).input_root(), large) << "remembered while the scan runs";
  ASSERT_TRUE(test::folder_scanned(w));
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(test::videos_controls(w).list->videos().size(), videos.size());

  // A second load while the first still scans: the first one's answer, later, is dropped.
  test::videos_section(w)._load_folder(large);
  test::videos_section(w)._load_folder(small);
  ASSERT_TRUE(test::folder_scanned(w));
  // The large scan has surely answered once a scan of the same tree, started later, is done.
  ASSERT_EQ(find_videos(large).size(), videos.size());
  // Turns the event loop so that a late answer from the large scan is delivered before the checks.
  // Without it they could pass merely because that answer was still queued.
  QTest::qWait(200);
  EXPECT_EQ(test::videos_controls(w).list->videos().size(), 2);
  EXPECT_EQ(test::videos_section(w).input_root(), small);
  EXPECT_TRUE(logged(*test::probe(w).console(),
                     QStringLiteral("2 vídeo(s) carregado(s) de pequena."), theme::SUCCESS));
}

TEST_F(VideosSection, TheWindowIsBuiltBeforeTheRememberedFolderIsListed) {
  const QString large = path(QStringLiteral("raiz"));
  const QStringList videos = many_videos(large, 3000);
  // The window from SetUp is destroyed before the settings are written, so nothing it does can
  // replace them and the next window reads the large folder.
  window_.reset();
  AppSettings remembered;
  remembered.input_dir = large;
  save(remembered);
  auto window = std::make_unique<MainWindow>();
  // Asked before the test turns the event loop. A constructor that listed the folder itself would
  // show the 3000 videos here already.
  EXPECT_TRUE(test::videos_section(*window).scanning());
  EXPECT_TRUE(test::videos_controls(*window).list->videos().isEmpty());
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ASSERT_TRUE(test::folder_scanned(*window));
  EXPECT_EQ(test::videos_controls(*window).list->videos().size(), videos.size());
  EXPECT_EQ(test::videos_section(*window).input_root(), large);
}

// Runs `act` on the section's file dialog once it shows.
void when_dialog_opens(MainWindow& window, std::function<void(QFileDialog*)> act) {
  // Has to be called before the click that opens the dialog: the tests read their results straight
  // after the click, so the dialog must be answered while the click is still being handled.
  test::when_shown(
      &window,
      [&window]() -> QWidget* {
        // Looked up by object name at each try, since the dialog does not exist yet when the wait
        // is set up.
        return window.findChild<QFileDialog*>(QStringLiteral("videos_dialog"));
      },
      [act](QWidget* dialog) { act(static_cast<QFileDialog*>(dialog)); });
}

TEST_F(VideosSection, PickedFolderWithoutVideosIsRefusedAndOneWithVideosLoaded) {
  RecordingWindow& w = *window_;
  test::videos_section(w).set_tools(std::nullopt);
  QDir().mkpath(path(QStringLiteral("vazia/sub")));
  QDir().mkpath(path(QStringLiteral("cheia")));
  {
    QFile file(path(QStringLiteral("cheia/x.webm")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // Gives the section a list and an input root to lose, so that the refusal below can be seen to
  // keep both.
  test::load_folder(w, path(QStringLiteral("cheia")), false);

  QString title;
  QString started_in;
  when_dialog_opens(w, [&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    started_in = dialog->directory().absolutePath();
    dialog->setDirectory(path(QStringLiteral("vazia")));
    dialog->selectFile(path(QStringLiteral("vazia")));
    // QFileDialog makes accept() protected while QDialog has it public. The cast gets past that,
    // and as the function is virtual, the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
  });
  test::BoxSeen box;
  // Prepared before the click as well, because the message box appears in the course of it and
  // would otherwise wait for an answer.
  test::answer_next_box(QMessageBox::Ok, &box);
  const QStringList lines_before = test::console_texts(*test::probe(w).console());
  QTest::mouseClick(test::videos_controls(w).pick_folder, Qt::LeftButton);
  ASSERT_TRUE(test::folder_scanned(w));
  EXPECT_EQ(title, QStringLiteral("Escolher pasta com vídeos"));
  EXPECT_EQ(started_in, path(QStringLiteral("cheia"))) << "starts in the input root";
  EXPECT_EQ(box.title, QStringLiteral("Pasta vazia"));
  EXPECT_EQ(box.text, QStringLiteral("Não achei vídeos nessa pasta nem nas subpastas."));
  EXPECT_EQ(test::videos_controls(w).list->videos(),
            QStringList{path(QStringLiteral("cheia/x.webm"))})
      << "the current list stays";
  EXPECT_EQ(test::videos_section(w).input_root(), path(QStringLiteral("cheia")));
  EXPECT_EQ(test::console_texts(*test::probe(w).console()), lines_before);

  // Clears the root behind the section's back, to reach the case where the dialog has no folder to
  // start in.
  VideosProbe::input_root(w).reset();
  when_dialog_opens(w, [&](QFileDialog* dialog) {
    started_in = dialog->directory().absolutePath();
    dialog->setDirectory(path(QStringLiteral("cheia")));
    dialog->selectFile(path(QStringLiteral("cheia")));
    static_cast<QDialog*>(dialog)->accept();
  });
  QTest::mouseClick(test::videos_controls(w).pick_folder, Qt::LeftButton);
  ASSERT_TRUE(test::folder_scanned(w));
  EXPECT_EQ(started_in, QDir::home().absolutePath()) << "no input root: the home folder";
  EXPECT_EQ(test::videos_section(w).input_root(), path(QStringLiteral("cheia")));
  EXPECT_TRUE(logged(*test::probe(w).console(), QStringLiteral("1 vídeo(s) carregado(s) de cheia."),
                     theme::SUCCESS));
}

TEST_F(VideosSection, PickedFilesAreListedInPathOrderUnderTheirCommonRoot) {
  RecordingWindow& w = *window_;
  test::videos_section(w).set_tools(std::nullopt);
  // Deliberately out of order, in two folders and with a text file among them, so that sorting,
  // the common root and the absence of an extension filter are all covered by one pick.
  const QStringList files = {path(QStringLiteral("in/z/b.mp4")), path(QStringLiteral("in/a.txt")),
                             path(QStringLiteral("in/z/a.mkv")), path(QStringLiteral("in/y.mp4"))};
  for (const QString& file : files) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QString title;
  QStringList filters;
  when_dialog_opens(w, [&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    filters = dialog->nameFilters();
    dialog->setDirectory(path(QStringLiteral("in")));
    // Quoted names are how the dialog's name field takes several files, here relative to the
    // directory set just before. "z/b.mp4" thus reaches into a sub-folder, which lets a single
    // dialog return files from two folders.
    dialog->selectFile(QStringLiteral("\"y.mp4\" \"a.txt\" \"z/b.mp4\" \"z/a.mkv\""));
    static_cast<QDialog*>(dialog)->accept();
  });
  QTest::mouseClick(test::videos_controls(w).pick_files, Qt::LeftButton);
  EXPECT_EQ(title, QStringLiteral("Escolher vídeos"));
  EXPECT_EQ(filters, (QStringList{QStringLiteral("Vídeos (*.mp4 *.mov *.mkv *.webm *.avi *.m4v)"),
                                  QStringLiteral("Todos os arquivos (*.*)")}));
  // Not filtered by extension; folder by folder: "a.txt" < "y.mp4" < "z" (then its files).
  EXPECT_EQ(test::videos_controls(w).list->videos(),
            (QStringList{path(QStringLiteral("in/a.txt")), path(QStringLiteral("in/y.mp4")),
                         path(QStringLiteral("in/z/a.mkv")), path(QStringLiteral("in/z/b.mp4"))}));
  // The files lie in "in" and "in/z", and the deepest folder that holds them all is "in".
  EXPECT_EQ(test::videos_section(w).input_root(), path(QStringLiteral("in")));
  EXPECT_EQ(test::saved_settings(w).input_dir, path(QStringLiteral("in")));
  EXPECT_TRUE(logged(*test::probe(w).console(), QStringLiteral("4 vídeo(s) escolhido(s)."),
                     theme::SUCCESS));

  const std::size_t lines = test::console_texts(*test::probe(w).console()).size();
  // Replaces the earlier answer for the second click: this time the dialog is closed without a
  // choice, and list and console must stay as they were.
  when_dialog_opens(w, [](QFileDialog* dialog) { dialog->reject(); });
  QTest::mouseClick(test::videos_controls(w).pick_files, Qt::LeftButton);
  EXPECT_EQ(test::videos_controls(w).list->videos().size(), 4)
      << "a cancelled dialog changes nothing";
  EXPECT_EQ(static_cast<std::size_t>(test::console_texts(*test::probe(w).console()).size()), lines);
}

// A drop of `urls` as the file manager sends it, at the middle of `target`.
void drop_urls(QWidget& target, const QList<QUrl>& urls) {
  // The mime data lives on the stack. That suffices because sendEvent delivers both events before
  // the function returns, though what a drop leads to may still come later from a worker.
  QMimeData data;
  data.setUrls(urls);
  const QPointF at = QPointF(target.rect().center());
  // The enter event is sent first, as in a real drag, where a widget gets the drop after the drag
  // has entered it.
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &enter);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &drop);
}

TEST_F(VideosSection, FilesDroppedOnTheWindowAreLoadedWithTheirFolderAsRoot) {
  RecordingWindow& w = *window_;
  test::videos_section(w).set_tools(std::nullopt);
  EXPECT_TRUE(
      logged(*test::probe(w).console(),
             QStringLiteral("Dica: você pode arrastar vídeos ou pastas direto para esta janela."),
             theme::TEXT_2))
      << "drops are enabled when the window is built";
  QDir().mkpath(path(QStringLiteral("drop/sub")));
  for (const char* name : {"drop/sub/a.mp4", "drop/b.mov", "drop/leia.txt"}) {
    QFile file(path(QString::fromUtf8(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // Counted after the window's own hint line, so the comparison below sees just what the useless
  // drop might have added.
  const std::size_t lines = test::console_texts(*test::probe(w).console()).size();
  drop_urls(*test::probe(w).preview(),
            {QUrl::fromLocalFile(path(QStringLiteral("drop/leia.txt")))});
  QCoreApplication::processEvents();  // a drop without videos never answers
  EXPECT_TRUE(test::videos_controls(w).list->videos().isEmpty())
      << "a drop without videos changes nothing";
  EXPECT_EQ(static_cast<std::size_t>(test::console_texts(*test::probe(w).console()).size()), lines);

  // a.mp4 is dropped both by itself and inside its folder. It must be listed once, at the place of
  // its own drop and ahead of b.mov from the folder, and leia.txt must be left out.
  drop_urls(*test::probe(w).preview(), {QUrl::fromLocalFile(path(QStringLiteral("drop/sub/a.mp4"))),
                                        QUrl::fromLocalFile(path(QStringLiteral("drop")))});
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !test::videos_controls(w).list->videos().isEmpty(); }, 5000));
  EXPECT_EQ(
      test::videos_controls(w).list->videos(),
      (QStringList{path(QStringLiteral("drop/sub/a.mp4")), path(QStringLiteral("drop/b.mov"))}));
  EXPECT_EQ(test::videos_section(w).input_root(), path(QStringLiteral("drop")))
      << "the folder holding everything dropped";
  EXPECT_TRUE(logged(*test::probe(w).console(),
                     QStringLiteral("2 vídeo(s) carregado(s) por arraste."), theme::SUCCESS));
}

// A folder loaded while a dropped tree is still walked is newer than the drop: the drop's late
// answer leaves the list as the load made it.
TEST_F(VideosSection, ALoadMadeWhileADropIsWalkedWinsOverTheDrop) {
  RecordingWindow& w = *window_;
  test::videos_section(w).set_tools(std::nullopt);
  const QString large = path(QStringLiteral("grande"));
  many_videos(large, 3000);
  const QString small = path(QStringLiteral("pequena"));
  many_videos(small, 2);
  auto* target = w.findChild<DropTarget*>();
  ASSERT_NE(target, nullptr);
  // Counts the answers of the drop target, so the test can tell a drop that was answered and
  // ignored from one whose walk has not ended yet.
  QSignalSpy answered(target, &DropTarget::dropped);

  drop_urls(*test::probe(w).preview(), {QUrl::fromLocalFile(large)});
  // Follows the drop with no turn of the event loop between, so the drop's answer cannot have
  // reached the list before this newer load begins.
  test::videos_section(w)._load_folder(small);
  ASSERT_TRUE(test::folder_scanned(w));
  // Without this wait the checks below might run before the drop has answered and would prove
  // nothing. The event loop is then turned once more for anything the answer queued.
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered.count() == 1; }, 60000));
  QCoreApplication::processEvents();
  EXPECT_EQ(test::videos_controls(w).list->videos().size(), 2);
  EXPECT_EQ(test::videos_section(w).input_root(), small);

  // With nothing newer, the next drop is listed.
  drop_urls(*test::probe(w).preview(), {QUrl::fromLocalFile(large)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered.count() == 2; }, 60000));
  // The same tree now fills the list, so the first drop was set aside because of the newer load
  // and not because its walk had failed.
  EXPECT_EQ(test::videos_controls(w).list->videos().size(), 3000);
}

// Videos picked or dropped from two profile folders: listed under the folder holding both (so
// that the output keeps the profile sub-folders) and, after a restart, listed again as those
// videos, not as the whole folder. A remembered video gone meanwhile is left out; a folder
// loaded afterwards is remembered as a folder again.
TEST_F(VideosSection, PickedOrDroppedVideosComeBackAsThemselvesAfterARestart) {
  const QString a = path(QStringLiteral("baixados/tiktok_@ana/a.mp4"));
  const QString b = path(QStringLiteral("baixados/insta_@bia/b.mp4"));
  // Never picked or dropped, but it lies under the common root. A restart that scanned the whole
  // folder would list it and fail the comparison.
  const QString left_out = path(QStringLiteral("baixados/insta_@bia/c.mp4"));
  for (const QString& file : {a, b, left_out}) {
    QDir().mkpath(QFileInfo(file).path());
    QFile(file).open(QIODevice::WriteOnly);
  }
  const QString root = path(QStringLiteral("baixados"));
  // Both ways choose the same two videos and must leave the same saved state, so the rest of the
  // test is shared. The entry's name is printed with each failure.
  const struct {
    const char* how;
    std::function<void(MainWindow&)> load;
  } ways[] = {
      {"dropped",
       [&](MainWindow& w) {
         drop_urls(*test::probe(w).preview(), {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
       }},
      {"picked",
       [&](MainWindow& w) {
         when_dialog_opens(w, [&](QFileDialog* dialog) {
           dialog->setDirectory(root);
           dialog->selectFile(QStringLiteral("\"tiktok_@ana/a.mp4\" \"insta_@bia/b.mp4\""));
           static_cast<QDialog*>(dialog)->accept();
         });
         QTest::mouseClick(test::videos_controls(w).pick_files, Qt::LeftButton);
       }},
  };
  for (const auto& way : ways) {
    auto first = std::make_unique<MainWindow>();
    first->show();
    ASSERT_TRUE(settled(*first));
    way.load(*first);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return test::videos_controls(*first).list->videos().size() == 2; }, 5000))
        << way.how;
    EXPECT_EQ(test::videos_section(*first).input_root(), root) << way.how;
    const AppSettings saved = test::saved_settings(*first);
    EXPECT_EQ(saved.input_dir, root) << way.how;
    // Compared as sets, since the order may differ between a drop and a pick. Root and files are
    // both saved: the root alone would bring the whole folder back.
    EXPECT_EQ(QSet<QString>(saved.input_files.begin(), saved.input_files.end()),
              (QSet<QString>{a, b}))
        << way.how;
    // Closing the first window completely before the next is built is what stands for the restart;
    // the saved settings are what links the two.
    first.reset();

    auto again = std::make_unique<MainWindow>();
    again->show();
    ASSERT_TRUE(settled(*again));
    const QStringList listed = test::videos_controls(*again).list->videos();
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), (QSet<QString>{a, b}))
        << way.how << ": not the whole folder";
    EXPECT_EQ(test::videos_section(*again).input_root(), root) << way.how;
    again.reset();
  }

  // One of them gone: the other comes back alone.
  QFile::remove(b);
  {
    auto again = std::make_unique<MainWindow>();
    again->show();
    ASSERT_TRUE(settled(*again));
    EXPECT_EQ(test::videos_controls(*again).list->videos(), QStringList{a});
    // A folder loaded now is remembered as the folder.
    test::load_folder(*again, root);
    // The folder now holds a.mp4 and c.mp4, so 2 means a real scan of it. The empty input_files
    // then marks the folder itself as what is remembered.
    EXPECT_EQ(test::videos_controls(*again).list->videos().size(), 2);
    EXPECT_TRUE(test::saved_settings(*again).input_files.isEmpty());
  }
}

// A click on the box of a tick box, as the user ticks it.
void click_tick(QCheckBox* tick) {
  // The style is asked where it draws the indicator, so the click lands on the box whatever the
  // theme or the width of the label. Sending a mouse click, and not calling setChecked, takes the
  // same path as a user.
  QStyleOptionButton option;
  option.initFrom(tick);
  const QRect box = tick->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, tick);
  QTest::mouseClick(tick, Qt::LeftButton, Qt::NoModifier, box.center());
}

// ---- Thumbnails and the sample still with the real ffmpeg --------------------------------------

TEST_F(VideosSection, ThreeClipsGiveThreeThumbnailsInListOrderAndOneSampleStill) {
  RecordingWindow& w = *window_;
  const QStringList clips = load_three_clips();
  // Thumbnails and the still come from separate runs that may end in either order, so both are
  // waited for before anything is compared.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return w.thumbs.size() == 3 && !w.sample_colours.empty(); }, 30000));
  EXPECT_EQ(w.thumb_videos(), clips);
  ASSERT_TRUE(QTest::qWaitFor([&] { return all_slots_show_pictures(3); }, 5000));
  const QDir thumbs(config_.file(QStringLiteral("thumbs")));
  for (int i = 0; i < 3; ++i) {
    const QString name = QFileInfo(w.thumbs[i].thumb).fileName();
    EXPECT_EQ(QFileInfo(w.thumbs[i].thumb).absolutePath(), thumbs.absolutePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^t[0-9a-f]{40}\\.jpg$")).match(name).hasMatch())
        << name.toStdString();
    const QImage thumb(w.thumbs[i].thumb);
    EXPECT_EQ(thumb.width(), 132);
    // The point lies inside the picture, which is 132 wide and 234 high for a 180 × 320 clip. A
    // match at index i shows that each event carries the picture of its own video.
    EXPECT_TRUE(
        fixtures::near_colour(thumb.pixelColor(66, 100), std::vector{RED, GREEN, BLUE}[i], 30));
  }
  EXPECT_EQ(thumbs.entryList(QDir::Files).size(), 3) << "no temporary file left behind";
  // One still, of the first video, shown in the preview.
  ASSERT_EQ(w.sample_colours.size(), 1u);
  EXPECT_TRUE(fixtures::near_colour(w.sample_colours[0], RED, 30));
  // One run on the first clip, so the other two were not sampled and thrown away.
  EXPECT_EQ(inputs(runs(QStringLiteral("ref"))), fixtures::native(QStringList{clips[0]}));
  ASSERT_TRUE(test::probe(w).sample_frame().has_value());
  EXPECT_EQ(QFileInfo(*test::probe(w).sample_frame()).absolutePath(),
            QFileInfo(config_.file(QStringLiteral("ref"))).absoluteFilePath());
  EXPECT_EQ(QImage(*test::probe(w).sample_frame()).width(), 640);
}

TEST_F(VideosSection, TheSameFolderAgainTakesEveryThumbnailFromTheCacheWithoutFfmpeg) {
  RecordingWindow& w = *window_;
  const QStringList clips = load_three_clips();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return w.thumbs.size() == 3 && !w.sample_colours.empty(); }, 30000));
  // Three thumbnails and one still make 4 runs. Waiting for their end lines leaves no run alive
  // that could disturb the process count further down.
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs({}, QStringLiteral("end")).size() == 4; }, 5000));
  const std::size_t before = runs().size();
  test::load_folder(w, path(QStringLiteral("tres")));
  // Cached thumbnails are reported through ThumbReady like new ones, so the second load brings the
  // recorded total from 3 to 6.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.thumbs.size() == 6; }, 10000));
  EXPECT_EQ(w.thumb_videos().mid(3), clips);
  EXPECT_EQ(runs().size(), before) << "no ffmpeg run for cached thumbnails or the same still";
  EXPECT_EQ(fixtures::count_processes(path(QStringLiteral("bin"))), 0);
  // The same files as before, so the unchanged path, size and modification time led to the same
  // names.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(w.thumbs[3 + i].thumb, w.thumbs[i].thumb);
  }
  EXPECT_TRUE(all_slots_show_pictures(3));
}

TEST_F(VideosSection, AVideoReplacedAtTheSamePathGetsANewThumbnail) {
  RecordingWindow& w = *window_;
  const QString clip = colour_clip(path(QStringLiteral("um/v.mp4")), RED);
  use_wrapper();
  test::load_folder(w, path(QStringLiteral("um")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.thumbs.size() == 1; }, 30000));
  const QString first = w.thumbs[0].thumb;
  // 320 × 132 / 180 is 234.67, which comes out as 234. After the replacement the clip is 320 ×
  // 180, where 180 × 132 / 320 = 74.25 gives 74, so the height alone tells the two pictures apart.
  EXPECT_EQ(QImage(first).height(), 234);

  colour_clip(clip, GREEN, 320, 180);  // same path, another picture
  test::load_folder(w, path(QStringLiteral("um")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.thumbs.size() == 2; }, 30000));
  const QString second = w.thumbs[1].thumb;
  EXPECT_NE(second, first);
  const QImage thumb(second);
  EXPECT_EQ(thumb.height(), 74) << "the new video's shape";
  EXPECT_TRUE(fixtures::near_colour(thumb.pixelColor(66, 37), GREEN, 30));
  // Two runs on the same path show that the second load did not take the old picture from the
  // cache.
  EXPECT_EQ(inputs(runs(QStringLiteral("thumb"))), fixtures::native(QStringList{clip, clip}));
}

TEST_F(VideosSection, UntickingTheFirstVideoMovesTheSampleStillToTheNextTicked) {
  RecordingWindow& w = *window_;
  const QStringList clips = load_three_clips();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.sample_colours.size() == 1; }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks_shown().size() == 3; }, 5000));
  // With a.mp4 unticked, b.mp4 is the first ticked video, and the still follows it from red to
  // green.
  click_tick(ticks_shown()[0]);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.sample_colours.size() == 2; }, 30000));
  EXPECT_TRUE(fixtures::near_colour(w.sample_colours[1], GREEN, 30));
  EXPECT_EQ(test::videos_section(w).sample_source(), clips[1]);
  EXPECT_TRUE(fixtures::near_colour(centre_colour(*test::probe(w).sample_frame()), GREEN, 30));

  // Ticking it back makes it the first again; unticking everything keeps the last still.
  click_tick(ticks_shown()[0]);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.sample_colours.size() == 3; }, 30000));
  EXPECT_TRUE(fixtures::near_colour(w.sample_colours[2], RED, 30));
  // Unticking runs from the last to the first. a.mp4 then stays the first ticked video until the
  // end, so no step asks for another still; starting with a.mp4 would request the one of b.mp4.
  const QList<QCheckBox*> ticks = ticks_shown();
  for (auto tick = ticks.rbegin(); tick != ticks.rend(); ++tick) {  // the first one last
    if ((*tick)->isChecked()) {
      click_tick(*tick);
    }
  }
  EXPECT_TRUE(test::videos_controls(w).list->selected().isEmpty());
  EXPECT_EQ(test::videos_section(w).sample_source(), clips[0])
      << "no new request: the last still stays";
  // One run each for a, b and then a again. Emptying the selection added none.
  EXPECT_EQ(runs(QStringLiteral("ref")).size(), 3u);
}

TEST_F(VideosSection, SampleStillsAreTakenOneAtATimeAndEndWithTheNewestRequest) {
  RecordingWindow& w = *window_;
  const QStringList clips = load_three_clips(QStringLiteral("ref"));
  // From here the still of a.mp4 is held at the gate, so both clicks below fall within its run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs(QStringLiteral("ref")).size() == 1; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks_shown().size() == 3; }, 5000));
  click_tick(ticks_shown()[0]);  // b asked while a is being taken
  click_tick(ticks_shown()[1]);  // c replaces b's waiting request
  EXPECT_EQ(test::videos_section(w).sample_source(), clips[2]);
  open_gate();
  // Three videos were asked for but two stills arrive: a, which was already running, and c. The
  // request for b was replaced while it waited, so ffmpeg is not run for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.sample_colours.size() == 2; }, 30000));
  EXPECT_EQ(inputs(runs(QStringLiteral("ref"))), fixtures::native(QStringList{clips[0], clips[2]}));
  // The log shows each run ending before the next starts.
  QFile log(log_file());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  QStringList ref_lines;
  for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("ref\t"))) {
      // Keeps the first three fields, which drops the output path from the start lines and gives
      // both phases the same shape for the comparison.
      ref_lines.append(line.section(QLatin1Char('\t'), 0, 2));
    }
  }
  const QStringList given = fixtures::native(clips);
  EXPECT_EQ(ref_lines, (QStringList{QStringLiteral("ref\tstart\t") + given[0],
                                    QStringLiteral("ref\tend\t") + given[0],
                                    QStringLiteral("ref\tstart\t") + given[2],
                                    QStringLiteral("ref\tend\t") + given[2]}));
  EXPECT_TRUE(fixtures::near_colour(w.sample_colours.back(), BLUE, 30));
  EXPECT_TRUE(fixtures::near_colour(centre_colour(*test::probe(w).sample_frame()), BLUE, 30));
}

TEST_F(VideosSection, ASecondFolderMidwayStopsTheFirstWorkerBeforeItsNextVideo) {
  RecordingWindow& w = *window_;
  const QStringList first = three_clips(QStringLiteral("um"));
  const QStringList second = three_clips(QStringLiteral("dois"));
  use_wrapper(QStringLiteral("thumb"));
  test::load_folder(w, path(QStringLiteral("um")));
  // The first worker is now held inside a.mp4 of "um", with two more videos ahead of it when the
  // second folder is loaded.
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs(QStringLiteral("thumb")).size() == 1; }, 10000));
  test::load_folder(w, path(QStringLiteral("dois")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs(QStringLiteral("thumb")).size() == 2; }, 10000));
  open_gate();
  // One picture from the old folder and three from the new one. A first worker that went on would
  // bring the number of runs to 6.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.thumbs.size() == 4; }, 30000));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return runs(QStringLiteral("thumb"), u"end"_s).size() == 4; }, 10000));
  EXPECT_EQ(inputs(runs(QStringLiteral("thumb"))),
            fixtures::native(QStringList{first[0], second[0], second[1], second[2]}));
  // The video being made when the list changed is finished and reported; the grid ignores it.
  QStringList reported = w.thumb_videos();
  // The old folder's picture may arrive at any place among the others, so it is taken out first.
  // What remains must be the second folder in list order.
  EXPECT_TRUE(reported.removeOne(first[0]));
  EXPECT_EQ(reported, second);
  ASSERT_TRUE(QTest::qWaitFor([&] { return all_slots_show_pictures(3); }, 5000));
  for (int i = 0; i < 3; ++i) {
    const QImage shown = slots_shown()[i]->pixmap().toImage();
    EXPECT_TRUE(
        fixtures::near_colour(shown.pixelColor(46, 82), std::vector{RED, GREEN, BLUE}[i], 30))
        << i;
  }
}

TEST_F(VideosSection, AThumbnailBeingWrittenIsNeverTakenAsFinished) {
  RecordingWindow& w = *window_;
  const QStringList clips = load_three_clips(QStringLiteral("thumb"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs(QStringLiteral("thumb")).size() == 1; }, 10000));
  // The path a finished thumbnail of this video has. A file there counts as complete, so ffmpeg
  // must not write to it directly.
  const QString target =
      ui::VideosSection::_thumb_target(config_.file(QStringLiteral("thumbs")), clips[0]);
  EXPECT_FALSE(QFileInfo::exists(target)) << "the partial picture sits under its own name";
  EXPECT_TRUE(QFileInfo::exists(runs(QStringLiteral("thumb"))[0].output));

  // The same list again while the first worker is inside that video: the new worker does not
  // take the partial file, and makes its own under another name.
  test::load_folder(w, path(QStringLiteral("tres")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs(QStringLiteral("thumb")).size() == 2; }, 10000));
  const std::vector<FfmpegRun> held = runs(QStringLiteral("thumb"));
  EXPECT_EQ(held[1].input, fixtures::native(clips[0]));
  // Two workers writing to one temporary file would spoil each other's picture, so each run needs
  // a name of its own.
  EXPECT_NE(held[1].output, held[0].output);
  EXPECT_NE(held[0].output, target);
  // Both runs are still held, so neither partial file may have been reported.
  EXPECT_TRUE(w.thumbs.empty());

  open_gate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.thumbs.size() == 4; }, 30000));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return runs(QStringLiteral("thumb"), u"end"_s).size() == 4; }, 10000));
  // a.mp4 is made twice, once by each worker. The older worker stops after it, and b.mp4 and c.mp4
  // are made by the newer one alone.
  EXPECT_EQ(inputs(runs(QStringLiteral("thumb"))),
            fixtures::native(QStringList{clips[0], clips[0], clips[1], clips[2]}));
  for (const ThumbReady& thumb : w.thumbs) {
    EXPECT_FALSE(QImage(thumb.thumb).isNull()) << thumb.thumb.toStdString();
  }
  // Both runs for a.mp4 end at the same final path, which is why four runs leave just three files
  // behind.
  EXPECT_EQ(w.thumbs[0].thumb, target);
  EXPECT_EQ(w.thumbs[1].thumb, target);
  EXPECT_EQ(QDir(config_.file(QStringLiteral("thumbs"))).entryList(QDir::Files).size(), 3)
      << "both partial files gone";
}

TEST_F(VideosSection, AVideoFfmpegCannotReadPostsNothingAndLeavesNoFileBehind) {
  RecordingWindow& w = *window_;
  {
    QDir().mkpath(path(QStringLiteral("mix")));
    QFile broken(path(QStringLiteral("mix/a.mp4")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Plain text under a video's name: the scanner lists it by its extension, while ffmpeg cannot
    // open it.
    broken.write("not a video");
  }
  const QString good = colour_clip(path(QStringLiteral("mix/b.mp4")), GREEN);
  use_wrapper();
  test::load_folder(w, path(QStringLiteral("mix")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.thumbs.size() == 1; }, 30000));
  EXPECT_EQ(w.thumb_videos(), QStringList{good});
  // The broken video keeps its place in the grid, so the good one's picture must appear in the
  // second slot and not move up to the first.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return slots_shown().size() == 2 && !slots_shown()[1]->pixmap().isNull(); }, 5000));
  // The placeholder text stays, as no event arrives to replace it.
  EXPECT_EQ(slots_shown()[0]->text(), QStringLiteral("…"));
  EXPECT_EQ(QDir(config_.file(QStringLiteral("thumbs"))).entryList(QDir::Files),
            QStringList{QFileInfo(w.thumbs[0].thumb).fileName()})
      << "the failed run's file is removed";
  // The first selected video gives no still; nothing is shown for it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return runs(QStringLiteral("ref"), QStringLiteral("end")).size() == 1; }, 30000));
  // The run on a.mp4 has ended, and the log holds no second one: the section does not fall back to
  // b.mp4 when the first video fails.
  EXPECT_TRUE(w.sample_colours.empty());
}

TEST_F(VideosSection, WithoutFfmpegEverySlotKeepsItsDotsAndNoStillAppears) {
  RecordingWindow& w = *window_;
  three_clips(QStringLiteral("tres"));
  test::videos_section(w).set_tools(std::nullopt);
  test::load_folder(w, path(QStringLiteral("tres")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return slots_shown().size() == 3; }, 5000));
  // No worker was started: once the queue is drained nothing can still arrive.
  test::probe(w).run()->_drain();
  EXPECT_TRUE(w.thumbs.empty());
  EXPECT_TRUE(w.sample_colours.empty());
  EXPECT_FALSE(test::probe(w).sample_frame().has_value());
  EXPECT_FALSE(test::videos_section(w).sample_source().has_value());
  for (QLabel* slot : slots_shown()) {
    EXPECT_EQ(slot->text(), QStringLiteral("…"));
    EXPECT_TRUE(slot->pixmap().isNull());
  }
  // Not even the folder for the thumbnails is made.
  EXPECT_FALSE(QFileInfo::exists(config_.file(QStringLiteral("thumbs"))));
}

TEST(ThumbTarget, NamesFollowThePathTheSizeAndTheModificationTime) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString a = dir.filePath(QStringLiteral("a.mp4"));
  const QString b = dir.filePath(QStringLiteral("b.mp4"));
  for (const QString& file : {a, b}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Equal content gives equal sizes, and the times are set equal below, so at first the two
    // files differ in their path alone.
    f.write("same bytes");
  }
  const QDateTime when = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  for (const QString& file : {a, b}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Qt sets a file's time through an open handle, hence the reopening. A fixed moment keeps the
    // result independent of how fast the files were written.
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
  }
  // The folder has to exist, since the system resolves "x/../a.mp4" by going through x.
  QDir().mkpath(dir.filePath(QStringLiteral("x")));
  const QString thumbs = dir.filePath(QStringLiteral("thumbs"));
  const QString name_a = ui::VideosSection::_thumb_target(thumbs, a);
  EXPECT_EQ(QFileInfo(name_a).absolutePath(), QFileInfo(thumbs).absoluteFilePath());
  EXPECT_NE(name_a, ui::VideosSection::_thumb_target(thumbs, b)) << "another path";
  EXPECT_EQ(name_a,
            ui::VideosSection::_thumb_target(thumbs, dir.filePath(QStringLiteral("x/../a.mp4"))))
      << "the same file however it is written";
  // Passing THUMB_WIDTH gives the same name as leaving the width out, while twice the width must
  // get a name of its own, so pictures for both scales can lie side by side.
  EXPECT_EQ(ui::VideosSection::_thumb_target(thumbs, a, THUMB_WIDTH), name_a);
  EXPECT_NE(ui::VideosSection::_thumb_target(thumbs, a, 2 * THUMB_WIDTH), name_a)
      << "a picture for a scaled display";
  {
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when.addSecs(1), QFileDevice::FileModificationTime));
  }
  const QString touched = ui::VideosSection::_thumb_target(thumbs, a);
  EXPECT_NE(touched, name_a) << "another modification time";
  {
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("+");
    // Closed before the time is set, because a later flush of the added byte would change the time
    // again. With the old time restored, the step from 10 to 11 bytes is the one difference from
    // the name taken before.
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when.addSecs(1), QFileDevice::FileModificationTime));
  }
  EXPECT_NE(ui::VideosSection::_thumb_target(thumbs, a), touched) << "another size";
  // A file that does not exist has no size or time to build a name from; the result is empty.
  EXPECT_TRUE(
      ui::VideosSection::_thumb_target(thumbs, dir.filePath(QStringLiteral("nada.mp4"))).isEmpty());
}

// ---- The real program under Xvfb ---------------------------------------------------------------

// The program started on `folder` (remembered as the input folder, so it is loaded at start),
// and an offscreen twin with the same list for the places of things: both lay out alike.
class VideosOnScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Styles the test process once for the whole suite. The twin's places hold for the program
    // only if both are drawn with the same theme.
    theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  }

  // With a frame whose window holds the sample still, when `frame` is given.
  void start(const QString& folder, const QString& frame = {}) {
    ASSERT_TRUE(x_.ok()) << x_.error().toStdString();
    // Marks the tour as seen for the twin, in the test's own configuration. The program has a
    // separate one and gets the same mark through tour.json.
    marcar_visto();
    twin_ = std::make_unique<MainWindow>();
    twin_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(twin_.get()));
    // The tools are removed after the window's own search has ended, since a search ending later
    // would put them back. The twin needs the list and its layout, not the pictures.
    ASSERT_TRUE(settled(*twin_));
    test::videos_section(*twin_).set_tools(std::nullopt);
    test::load_folder(*twin_, folder, false);
    app_ = std::make_unique<xvfb::ProgramRun>(x_);
    app_->write_config(QStringLiteral("tour.json"), R"({"visto": true})");
    // The two-argument form of arg replaces both markers in one pass, so a "%2" that happened to
    // be in the folder's path would not be filled in by mistake.
    app_->write_config(QStringLiteral("settings.json"),
                       QStringLiteral("{\"input_dir\": \"%1\", \"template\": \"%2\"}")
                           .arg(folder, frame)
                           .toUtf8());
    ASSERT_TRUE(app_->start()) << app_->error().toStdString();
    // Positions on the screen are this origin plus a place inside the window. The point (-1, -1)
    // is checked as the sign that the window was not found.
    origin_ = x_.window_origin(app_->window());
    ASSERT_NE(origin_, QPoint(-1, -1));
  }

  // Where `widget` of the twin lies in the program's window.
  QRect place(const QWidget& widget) const {
    // Window coordinates. They fit a screenshot of the window as they are, while wait_for_pixel
    // looks at the whole screen and needs origin_ added.
    return QRect(widget.mapTo(twin_.get(), QPoint(0, 0)), widget.size());
  }

  // The order of the members matters: they are destroyed from last to first, so the program goes
  // before the X server it draws on, and the configuration and the folder with the clips go last.
  const ScopedConfigDir config_;
  QTemporaryDir dir_;
  xvfb::XServer x_;
  std::unique_ptr<MainWindow> twin_;
  std::unique_ptr<xvfb::ProgramRun> app_;
  QPoint origin_;
};

TEST_F(VideosOnScreen, TheGridFillsWithThumbnails) {
  // Six clips are enough for a second row, which the wait below depends on, and each has a colour
  // of its own so that swapped slots would be noticed.
  const std::vector<QColor> colours = {
      RED, GREEN, BLUE, QColor(230, 200, 40), QColor(200, 60, 200), QColor(40, 200, 200)};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colour_clip(dir_.filePath(QStringLiteral("perfil/clip_%1_com_nome_longo.mp4").arg(i)),
                colours[i]);
  }
  // The rectangle runs from (90, 340) over 900 × 1240, so its centre is (540, 960), exactly that
  // of the 1080 × 1920 canvas. This is why the middle of the preview must show the clip below.
  start(dir_.filePath(QStringLiteral("perfil")),
        fixtures::make_frame_png(dir_.filePath(QStringLiteral("moldura.png")), 1080, 1920,
                                 QRect(90, 340, 900, 1240), QColor(60, 60, 70)));
  QList<QLabel*> thumbs;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The condition is tried many times, and without clearing the labels of each try would add
        // up past the expected number.
        thumbs.clear();
        for (QLabel* label : test::videos_controls(*twin_).list->findChildren<QLabel*>(
                 QStringLiteral("videoThumb"))) {
          if (label->isVisibleTo(test::videos_controls(*twin_).list)) {
            thumbs.append(label);
          }
        }
        // Counted and laid out: the second row sits below the first.
        return thumbs.size() == static_cast<int>(colours.size()) &&
               place(*thumbs.back()).top() > place(*thumbs.front()).bottom();
      },
      5000));
  // The grid area keeps its height and scrolls: every slot in view shows its own clip's colour.
  const auto* grid =
      test::videos_controls(*twin_).list->findChild<QScrollArea*>(QStringLiteral("videoGrid"));
  ASSERT_NE(grid, nullptr);
  const QRect in_view = place(*grid->viewport());
  // Makes sure that at least the first slot is tested; with none in view the loop below would skip
  // them all and pass.
  ASSERT_TRUE(in_view.contains(place(*thumbs.front()).center()));
  for (int i = 0; i < thumbs.size(); ++i) {
    const QPoint centre = place(*thumbs[i]).center();
    if (!in_view.contains(centre)) {
      continue;
    }
    EXPECT_TRUE(x_.wait_for_pixel(origin_ + centre, colours[static_cast<std::size_t>(i)],
                                  std::chrono::seconds(30), 40))
        << "slot " << i;
  }
  const QImage shot = x_.screenshot(app_->window(), QStringLiteral("videos_grid.png"));
  ASSERT_FALSE(shot.isNull());
  // The preview shows the first clip's sample still inside the frame's window (the default
  // rectangle is the frame's window, around the canvas' centre).
  const QPoint in_video = place(*test::probe(*twin_).preview()).center();
  EXPECT_TRUE(x_.wait_for_pixel(origin_ + in_video, RED, std::chrono::seconds(30), 40));
  EXPECT_FALSE(x_.screenshot(app_->window(), QStringLiteral("videos_grid_preview.png")).isNull());
  EXPECT_TRUE(app_->running()) << app_->output().toStdString();
}

TEST_F(VideosOnScreen, MoreThanAGridShowsThePlainList) {
  const QString folder = dir_.filePath(QStringLiteral("muitos"));
  QDir().mkpath(folder);
  // One more than the grid takes, the smallest number that switches to the plain list. The names
  // are padded to three digits (video_007), so they sort in order of number.
  for (int i = 0; i < VideoList::MAX_THUMBS + 1; ++i) {
    QFile file(
        QDir(folder).filePath(QStringLiteral("video_%1.mp4").arg(i, 3, 10, QLatin1Char('0'))));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  start(folder);
  auto* warning =
      test::videos_controls(*twin_).list->findChild<QLabel*>(QStringLiteral("videoWarning"));
  ASSERT_NE(warning, nullptr);
  // The twin lays its names out a few per event-loop turn too.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return warning->isVisibleTo(twin_.get()) && warning->height() >= 20; }, 5000));
  // The warning line is written in the warning colour once the list is shown.
  const QRect line = place(*warning);
  QImage shot;
  const bool shown = QTest::qWaitFor(
      [&] {
        shot = x_.screenshot(app_->window());
        if (shot.isNull()) {
          return false;
        }
        // Text covers just part of its rectangle and its strokes are blurred at the edges, so
        // every pixel is tried and a single close match is enough.
        for (int y = line.top(); y <= line.bottom(); ++y) {
          for (int x = line.left(); x <= line.right(); ++x) {
            if (fixtures::near_colour(shot.pixelColor(x, y), QColor(theme::WARN), 24)) {
              return true;
            }
          }
        }
        return false;
      },
      30000);
  // A failure prints the rectangle searched, the size of the picture and the colour at the line's
  // centre, which helps to tell a misplaced line from a wrong colour or a window still empty.
  EXPECT_TRUE(shown) << "no warning line in " << line.x() << "," << line.y() << " " << line.width()
                     << "x" << line.height() << " of " << shot.width() << "x" << shot.height()
                     << " at " << shot.pixelColor(line.center()).name().toStdString();
  EXPECT_FALSE(x_.screenshot(app_->window(), QStringLiteral("videos_plain_list.png")).isNull());
  EXPECT_TRUE(app_->running()) << app_->output().toStdString();
}

}  // namespace
}  // namespace cadrilumen::ui
