// `cadrilumen-editor render` run as a user runs it: the built program on generated media, with
// no display and its own configuration folder.
#include "render_command.h"
#include "console_io.h"
#include "render_options.h"
#include "render_reporter.h"

#include "fixtures.h"
#include "scoped_config.h"

#include "core/batch.h"
#include "core/models.h"
#include "core/renderer.h"
#include "media/filters.h"
#include "media/library.h"
#include "media/locator.h"
#include "media/probe.h"
#include "media/process.h"
#include "media/textmark.h"
#include "run/run_inputs.h"
#include "settings/presets.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <nlohmann/json.hpp>

#include <csignal>

#if defined(Q_OS_LINUX)
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

using namespace cadrilumen;

namespace {

// The program is started as a separate process from the path that CL_EDITOR_BINARY expands to,
// which must be a string literal because QStringLiteral takes nothing else. start(), the
// pseudo-terminal test and the bind-mount test all launch this same binary.
const QString EDITOR = QStringLiteral(CL_EDITOR_BINARY);
// The opaque border of the test frame. Decoded pixels are compared with it at a tolerance of 40
// rather than exactly, because lossy encoding shifts colours a little.
const QColor FRAME_COLOUR(200, 30, 60);
// A small non-standard frame keeps the encodes short on a 2-core machine.
constexpr int FRAME_W = 180;
// The expected refusal texts further down spell the frame size out as 180×320, and some picture
// checks use fixed coordinates, so a change of either constant has to be carried over there.
constexpr int FRAME_H = 320;
// The transparent hole the video shows through: x from 10 to 169 and y from 20 to 299. The log
// line with 160×280 em (10, 20) is this rectangle written out by hand.
const QRect FRAME_WINDOW(10, 20, 160, 280);

// The defaults describe a run that did not end by itself: not finished, and an exit code of -1
// that no test expects. finish() is what fills them in.
struct ProgramRun {
  bool finished = false;
  int exit_code = -1;
  QString out;
  QString err;

  // SkipEmptyParts drops the empty piece after the last line break, so the size of the list is the
  // number of lines printed. Blank lines disappear too and cannot be checked through this.
  QStringList out_lines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

// GoogleTest builds a new fixture object for each test, so each one has its own temporary folder
// and its own configuration folder, and no test sees the presets or outputs of another. The
// helpers that start the program all go through environment(), directly or through run().
class RenderCommandTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir_.filePath(name); }
  // Creates the folder with its missing parents and returns its path. Calling it for a folder that
  // exists changes nothing, so tests also use it just to get the path again.
  QString folder(const QString& name) const {
    QDir().mkpath(path(name));
    return path(name);
  }
  // Makes a video of exactly the frame's size. The name may contain subfolders, as in in/p/a.mp4,
  // so the parent is created first. Tests that must tell two renders apart give the clips
  // different lengths and compare durations afterwards.
  QString clip(const QString& name, double seconds = 0.5, int fps = 15) const {
    QDir().mkpath(QFileInfo(path(name)).path());
    fixtures::ClipOptions options;
    options.width = FRAME_W;
    options.height = FRAME_H;
    options.seconds = seconds;
    options.fps = fps;
    return fixtures::make_clip(path(name), options);
  }
  // Writes frame.png at the root of the test's folder, beside the input folder and not in it, and
  // returns its path. Each call writes the same file again with the same contents, so calling it
  // more than once in a test does no harm.
  QString frame() const {
    return fixtures::make_frame_png(path(QStringLiteral("frame.png")), FRAME_W, FRAME_H,
                                    FRAME_WINDOW, FRAME_COLOUR);
  }
  // Some tests look this exact string up in an argument list with indexOf() and put a folder of
  // fake tools in its place. It therefore has to give the same text on each call and to appear in
  // those lists as an argument of its own.
  QString ffmpeg_dir() const { return QFileInfo(fixtures::system_ffmpeg()).absolutePath(); }
  // The options of a libx264 run with the test's frame into `output` (--no-skip when asked).
  QStringList libx264_run_into(const QString& output, bool no_skip) const {
    // The inputs are missing on purpose: callers append a folder or picked files at the end.
    // Building the list also writes the frame, so a test that uses it need not call frame() first.
    QStringList arguments{QStringLiteral("--output"),     output,
                          QStringLiteral("--frame"),      frame(),
                          QStringLiteral("--encoder"),    QStringLiteral("libx264"),
                          QStringLiteral("--ffmpeg-dir"), ffmpeg_dir()};
    if (no_skip) {
      arguments << QStringLiteral("--no-skip");
    }
    return arguments;
  }

  // The environment of a machine without a display; the configuration folder is the test's.
  QProcessEnvironment environment() const {
    // Starting from the real environment keeps PATH and the other variables that the program and
    // ffmpeg may need; only the variables that matter to the tests are changed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well as the two display variables: a platform chosen for the test
    // run would otherwise be inherited and could hide that the command needs a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      env.remove(QString::fromLatin1(name));
    }
    // This points the child at the same configuration folder the test process uses. The preset
    // test depends on it, since it saves the preset in this process and has the child read it.
    env.insert(QStringLiteral("APPDATA"), config_.root());
    return env;
  }

  // ASSERT_TRUE may only be used in a function that returns void, so the caller passes its process
  // in instead of getting one back. The environment has to be set before start(), as a running
  // process keeps the one it was given.
  void start(QProcess& process, const QStringList& arguments,
             const QProcessEnvironment& env) const {
    process.setProcessEnvironment(env);
    process.start(EDITOR, QStringList{QStringLiteral("render")} + arguments);
    ASSERT_TRUE(process.waitForStarted(10000));
  }

  // Starts the program and waits for its end. Without an environment the standard one is used; a
  // test that needs a change takes environment(), edits its copy and passes that, as the dry-run
  // test does with LC_ALL.
  ProgramRun run(const QStringList& arguments, std::optional<QProcessEnvironment> env = {}) const {
    QProcess process;
    start(process, arguments, env.value_or(environment()));
    return finish(process);
  }

  // A console's text with its lines ended by '\n': the Windows C runtime writes text as
  // "\r\n", every line whole, which the terminal shows alike.
  static QString lines_of(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
#if defined(Q_OS_WIN)
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return text;
  }

  // Waits up to three minutes, then collects both streams. A process that crashed or was killed by
  // a signal has no meaningful exit code, so it is given -1 and cannot be mistaken for one of the
  // expected codes 0, 1, 2 or 130. Tests that kill the program or signal it call this themselves
  // after start().
  static ProgramRun finish(QProcess& process) {
    ProgramRun result;
    result.finished = process.waitForFinished(180000);
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = lines_of(process.readAllStandardOutput());
    result.err = lines_of(process.readAllStandardError());
    return result;
  }

  // Every file below `root`, as paths relative to it.
  static QSet<QString> files_below(const QString& root) {
    QSet<QString> files;
    // Hidden files are included so that a leftover temporary file shows up even if its name starts
    // with a dot. A root that does not exist yet gives an empty set, which lets tests poll an
    // output folder before the program has created it.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      files.insert(QDir(root).relativeFilePath(it.next()));
    }
    return files;
  }

  // Parsing runs with exceptions off: a line that is not JSON becomes a discarded value instead of
  // throwing. The shard test then fails at its is_object() check and prints the whole output,
  // which shows the offending line.
  static std::vector<nlohmann::json> json_lines(const ProgramRun& run) {
    std::vector<nlohmann::json> events;
    for (const QString& line : run.out_lines()) {
      events.push_back(nlohmann::json::parse(line.toStdString(), nullptr, false));
    }
    return events;
  }

  // The dry run's line for one job of a batch of `jobs`: the batch's arguments (job_command, at
  // the machine's default workers, no more than the jobs), shell-quoted.
  static QString expected_command(const QString& src, const QString& dst,
                                  const std::optional<FrameConfig>& frame,
                                  const std::optional<WatermarkConfig>& wm,
                                  const EncodeConfig& encode, std::size_t jobs = 1) {
    // The expectation is built with the program's own job_command and probe. These tests therefore
    // check that options, presets and recipes end up in the right settings, and not whether the
    // resulting ffmpeg command is a good one.
    const FFmpegTools tools = fixtures::system_tools();
    RenderSettings settings;
    settings.frame = frame;
    settings.watermark = wm;
    // `jobs` must be the number of videos in the run being checked, since the worker count is part
    // of the settings handed to job_command. The dry run of a.mp4 and b.mp4 passes 2; runs with a
    // single video keep the default of 1.
    settings.workers = BatchRunner::workers_for(machine_default_workers(), jobs);
    const QStringList command = job_command(tools, src, dst, settings, probe(tools, src), encode);
    QStringList quoted;
    for (const QString& argument : command) {
      quoted.append(shell_quote(argument));
    }
    return quoted.join(QLatin1Char(' '));
  }

  // What window detection should find in the picture made by frame(): the whole picture as canvas
  // and FRAME_WINDOW as the hole. The path has to be the same text that the test gives to --frame,
  // because it is compared as part of the command.
  FrameConfig detected_frame() const {
    FrameConfig config;
    config.template_path = path(QStringLiteral("frame.png"));
    config.canvas_w = FRAME_W;
    config.canvas_h = FRAME_H;
    config.x = FRAME_WINDOW.x();
    config.y = FRAME_WINDOW.y();
    config.w = FRAME_WINDOW.width();
    config.h = FRAME_WINDOW.height();
    return config;
  }

  // Polls the condition every 30 ms and reports a time-out by returning false, so the caller
  // decides what a failure means. The condition runs at least once, and again after the last
  // sleep. Several callers let it store what it found, such as the child processes or the name of
  // a partial file, for use after the wait.
  static bool wait_until(const std::function<bool()>& condition, int timeout_ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      if (timer.elapsed() > timeout_ms) {
        return false;
      }
      QThread::msleep(30);
    }
    return true;
  }

  // Holds the inputs, frames, fake tools and outputs of one test; QTemporaryDir deletes it with
  // its contents when the fixture is destroyed.
  QTemporaryDir dir_;
  fixtures::ScopedConfigDir config_;
};

// The same command runs three times over one output folder: first everything is rendered, then
// everything is skipped because the outputs exist, and then --no-skip renders it all again. The
// order matters, since the second and third runs check what the first one left behind.
TEST_F(RenderCommandTest, FolderWithProfileSubfoldersAndAFrameGivesMirroredOutputsOfTheFrameSize) {
  clip(QStringLiteral("in/tiktok_@ana/a.mp4"));
  clip(QStringLiteral("in/instagram_@bia/b.mp4"));
  frame();
  const QString out = path(QStringLiteral("out"));
  const QStringList arguments{QStringLiteral("--output"),     out,
                              QStringLiteral("--frame"),      path(QStringLiteral("frame.png")),
                              QStringLiteral("--encoder"),    QStringLiteral("libx264"),
                              QStringLiteral("--ffmpeg-dir"), ffmpeg_dir(),
                              path(QStringLiteral("in"))};

  const ProgramRun first = run(arguments);
  ASSERT_TRUE(first.finished);
  EXPECT_EQ(first.exit_code, 0) << first.out.toStdString() << first.err.toStdString();
  // Each profile subfolder is repeated below the output folder, and nothing else may be there, so
  // a forgotten temporary file fails this comparison too.
  EXPECT_EQ(files_below(out), (QSet<QString>{QStringLiteral("tiktok_@ana/a.mp4"),
                                             QStringLiteral("instagram_@bia/b.mp4")}));
  for (const QString& name : files_below(out)) {
    const fixtures::MediaFacts facts = fixtures::media_facts(QDir(out).filePath(name));
    EXPECT_EQ(facts.width, FRAME_W);
    EXPECT_EQ(facts.height, FRAME_H);
    // Container and frame timing make the length differ slightly from the half second asked for,
    // so a deviation of 0.15 s is accepted.
    EXPECT_NEAR(facts.duration, 0.5, 0.15);
    const QImage picture = fixtures::frame_at(QDir(out).filePath(name), 0.25);
    ASSERT_FALSE(picture.isNull());
    // Pixel (4, 4) lies left of and above the window that starts at (10, 20), so it must have the
    // frame's colour. Pixel (90, 160) is well inside the window, so it must show the video.
    // Together they prove that the frame was laid on top and that its hole was kept open.
    EXPECT_TRUE(fixtures::near_colour(picture.pixelColor(4, 4), FRAME_COLOUR, 40));
    EXPECT_FALSE(fixtures::near_colour(picture.pixelColor(90, 160), FRAME_COLOUR, 40));
  }
  // Without a terminal: the console's lines, each with its time prefix.
  for (const QString& line : first.out_lines()) {
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  \\S")).match(line).hasMatch())
        << line.toStdString();
  }
  EXPECT_TRUE(first.out.contains(QStringLiteral("janela detectada: 160×280 em (10, 20)\n")));
  EXPECT_TRUE(first.out.contains(QStringLiteral("  Iniciando: 2 vídeo(s) na fila.\n")));
  // b.mp4 comes first although a.mp4 has the smaller file name: jobs are numbered by their path,
  // and instagram_@bia sorts before tiktok_@ana. The seconds vary from run to run, so only their
  // form is matched.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("  \\[1/2\\] b\\.mp4 … OK \\(\\d+\\.\\ds\\)\n"))
                  .match(first.out)
                  .hasMatch())
      << first.out.toStdString();
  EXPECT_TRUE(first.out.contains(QStringLiteral("  Fim: 2 ok, 0 erro, 0 cancelado em ")));

  // Skipping counts as success: nothing is left to render, yet the exit code is 0.
  const ProgramRun again = run(arguments);
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_TRUE(
      again.out.contains(QStringLiteral("2 arquivo(s) já existem na saída e foram pulados.\n")));

  // The option is put in front because the input is the last element of the list.
  const ProgramRun forced = run(QStringList{QStringLiteral("--no-skip")} + arguments);
  EXPECT_EQ(forced.exit_code, 0);
  EXPECT_TRUE(forced.out.contains(QStringLiteral("Reeditando 2 vídeo(s) já processado(s).\n")));
  EXPECT_TRUE(forced.out.contains(QStringLiteral("Fim: 2 ok, 0 erro, 0 cancelado")));
}

// In a dry run, standard output carries one shell-quoted ffmpeg command per job and nothing else.
// The test compares the list as a whole, so an extra line, a missing job or a different order all
// fail.
TEST_F(RenderCommandTest, DryRunPrintsBuildCommandOfEveryJobAndWritesNothing) {
  const QString a = clip(QStringLiteral("in/p/a.mp4"));
  const QString b = clip(QStringLiteral("in/p/b.mp4"));
  frame();
  const QString out = path(QStringLiteral("out"));
  QProcessEnvironment env = environment();
  // Formatted by this locale, the opacity 0.35 would turn into 0,35, which ffmpeg would not read
  // as that number. The expected command is built in this process, which does not get the
  // variable, so the two differ if the locale leaks into the command.
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("pt_BR.UTF-8"));  // decimal comma
  const ProgramRun result = run({QStringLiteral("--output"),
                                 out,
                                 QStringLiteral("--run-folder"),
                                 QStringLiteral("cliente: a/b"),
                                 QStringLiteral("--frame"),
                                 path(QStringLiteral("frame.png")),
                                 QStringLiteral("--watermark-text"),
                                 QStringLiteral("@perfil"),
                                 QStringLiteral("--wm-position"),
                                 QStringLiteral("top"),
                                 QStringLiteral("--wm-opacity"),
                                 QStringLiteral("0.35"),
                                 QStringLiteral("--crf"),
                                 QStringLiteral("20"),
                                 QStringLiteral("--speed"),
                                 QStringLiteral("veryfast"),
                                 QStringLiteral("--encoder"),
                                 QStringLiteral("libx264"),
                                 QStringLiteral("--ffmpeg-dir"),
                                 ffmpeg_dir(),
                                 QStringLiteral("--dry-run"),
                                 path(QStringLiteral("in"))},
                                env);
  ASSERT_TRUE(result.finished);
  ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();

  WatermarkConfig wm;
  wm.enabled = true;
  wm.image = render_text_png(QStringLiteral("@perfil"));
  wm.position = QStringLiteral("top");
  wm.opacity = 0.35;
  EncodeConfig encode;
  encode.crf = 20;
  encode.preset = QStringLiteral("veryfast");
  encode.encoder = QStringLiteral("libx264");
  // The name given to --run-folder becomes one folder level: the colon and the slash in "cliente:
  // a/b" are each replaced by a hyphen, giving "cliente- a-b". The input's subfolder p is then
  // repeated below it.
  const QString run_folder = QDir(out).filePath(QStringLiteral("cliente- a-b/p"));
  EXPECT_EQ(result.out_lines(),
            (QStringList{expected_command(a, run_folder + QStringLiteral("/a.mp4"),
                                          detected_frame(), wm, encode, 2),
                         expected_command(b, run_folder + QStringLiteral("/b.mp4"),
                                          detected_frame(), wm, encode, 2)}));
  // Even the output folder must not be created, let alone the run folder inside it.
  EXPECT_FALSE(QFileInfo::exists(out));
  // The log goes to standard error in a dry run, while the first test finds the same line on
  // standard output in a real run. This keeps the printed commands usable in a pipe or a script.
  EXPECT_TRUE(result.err.contains(QStringLiteral("janela detectada")));
}

// No window is detected here: the rectangle is the one the recipe declares, and the expected
// FrameConfig copies it field by field.
TEST_F(RenderCommandTest, BuiltInFrameWithEditedFieldsUsesTheRecipeWindow) {
  const QString a = clip(QStringLiteral("in/a.mp4"));
  const QString out = path(QStringLiteral("out"));
  const ProgramRun result =
      run({QStringLiteral("--output"), out, QStringLiteral("--library"), QStringLiteral("social"),
           QStringLiteral("--field"), QStringLiteral("nome=Maria Souza"), QStringLiteral("--field"),
           QStringLiteral("arroba=@maria"), QStringLiteral("--encoder"), QStringLiteral("libx264"),
           QStringLiteral("--ffmpeg-dir"), ffmpeg_dir(), QStringLiteral("--dry-run"), a});
  ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();

  const library::Recipe* recipe = library::get(QStringLiteral("social"));
  ASSERT_NE(recipe, nullptr);
  // Fields that were not given on the command line keep the recipe's defaults, so the expectation
  // starts from those and replaces only the two edited ones.
  library::Values values = library::defaults(*recipe);
  values.insert(QStringLiteral("nome"), QStringLiteral("Maria Souza"));
  values.insert(QStringLiteral("arroba"), QStringLiteral("@maria"));
  FrameConfig frame;
  // The path of the rendered picture is part of the compared command. The test thus also requires
  // that the same recipe with the same values leads to the same path in this process and in the
  // child.
  frame.template_path = library::render(*recipe, values);
  frame.canvas_w = recipe->size.width();
  frame.canvas_h = recipe->size.height();
  frame.x = recipe->window->x;
  frame.y = recipe->window->y;
  frame.w = recipe->window->w;
  frame.h = recipe->window->h;
  EncodeConfig encode;
  encode.encoder = QStringLiteral("libx264");
  // A single picked file lands directly in the output folder, without the name of the folder it
  // came from.
  EXPECT_EQ(result.out_lines(),
            QStringList{expected_command(a, out + QStringLiteral("/a.mp4"), frame, {}, encode)});
}

// Both shards run one after the other over the same output folder, as two machines sharing a disk
// would in turn. Each must take its part by the job's number in the full list, whatever the other
// has already finished.
TEST_F(RenderCommandTest, TwoShardsRenderTheWholeBatchExactlyOnceWithJsonEvents) {
  QSet<QString> all;
  for (const QString& name : {QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3"),
                              QStringLiteral("c4"), QStringLiteral("c5")}) {
    clip(QStringLiteral("in/p/%1.mp4").arg(name), 0.3, 10);
    all.insert(QStringLiteral("p/%1.mp4").arg(name));
  }
  frame();
  const QString out = path(QStringLiteral("out"));
  QSet<QString> rendered;
  // The set alone would hide a video rendered by both shards, since inserting it a second time
  // changes nothing; the counter records that case.
  int rendered_twice = 0;
  std::vector<int> shard_sizes;
  for (const QString& shard : {QStringLiteral("1/2"), QStringLiteral("2/2")}) {
    const ProgramRun result = run({QStringLiteral("--output"), out, QStringLiteral("--frame"),
                                   path(QStringLiteral("frame.png")), QStringLiteral("--encoder"),
                                   QStringLiteral("libx264"), QStringLiteral("--ffmpeg-dir"),
                                   ffmpeg_dir(), QStringLiteral("--shard"), shard,
                                   QStringLiteral("--json"), path(QStringLiteral("in"))});
    ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
    const std::vector<nlohmann::json> events = json_lines(result);
    ASSERT_FALSE(events.empty());
    int done = 0;
    for (const nlohmann::json& event : events) {
      ASSERT_TRUE(event.is_object()) << result.out.toStdString();
      ASSERT_TRUE(event.contains("event"));
      if (event["event"] == "job_finished") {
        EXPECT_EQ(event["status"], "done");
        const QString dst = QString::fromStdString(event["dst"].get<std::string>());
        // The event names the full destination; making it relative to the output folder lets it be
        // compared with the names collected in `all`.
        const QString relative = QDir(out).relativeFilePath(dst);
        rendered_twice += rendered.contains(relative) ? 1 : 0;
        rendered.insert(relative);
        ++done;
      }
    }
    // The summary must be the last line, so a reader can treat it as the end of the stream. Its
    // count of finished jobs has to agree with the job_finished events counted here.
    EXPECT_EQ(events.back()["event"], "batch_finished");
    EXPECT_EQ(events.back()["cancelled"], false);
    EXPECT_EQ(events.back()["stats"]["done"], done);
    shard_sizes.push_back(done);
  }
  EXPECT_EQ(rendered, all);
  EXPECT_EQ(rendered_twice, 0);
  // The second size is the telling one. When shard 2/2 runs, c1, c3 and c5 are already rendered.
  // If finished videos were dropped before numbering, only c2 and c4 would remain, the shard would
  // take just the second of them, and the sizes would be 3 and 1.
  EXPECT_EQ(shard_sizes, (std::vector<int>{3, 2}));  // jobs 1, 3, 5 and 2, 4
  EXPECT_EQ(files_below(out), all);
}

// Video files are numbered in path order, component by component, as the window lists picked
// files: the shell's or the scheduler's listing order cannot change which shard gets which.
TEST_F(RenderCommandTest, VideoFilesAreNumberedInPathOrderWhateverOrderTheyAreGivenIn) {
  const QString last = clip(QStringLiteral("in/z/b.mp4"), 0.3, 10);
  // This name separates the two ways of sorting. Compared as plain text, "in/a b/x.mp4" comes
  // before "in/a/x.mp4" because a space sorts before a slash. Compared component by component, the
  // folder "a" comes before "a b", so this file is second.
  const QString second = clip(QStringLiteral("in/a b/x.mp4"), 0.3, 10);
  const QString first = clip(QStringLiteral("in/a/x.mp4"), 0.3, 10);
  frame();
  // The files are given in the reverse of the expected order, so passing them through unchanged
  // cannot succeed.
  const ProgramRun result =
      run({QStringLiteral("--output"), path(QStringLiteral("out")), QStringLiteral("--frame"),
           path(QStringLiteral("frame.png")), QStringLiteral("--encoder"),
           QStringLiteral("libx264"), QStringLiteral("--ffmpeg-dir"), ffmpeg_dir(),
           QStringLiteral("--dry-run"), QStringLiteral("--json"), last, second, first});
  ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
  QStringList sources;
  for (const nlohmann::json& event : json_lines(result)) {
    if (event.value("event", "") == "command") {
      // Numbering starts at 1 and follows the order of output: before the first command is stored
      // the list has size 0, so index 1 is expected, and so on.
      EXPECT_EQ(event["index"], sources.size() + 1);
      sources.append(QString::fromStdString(event["src"].get<std::string>()));
    }
  }
  EXPECT_EQ(sources.join(QLatin1Char('\n')).toStdString(),
            QStringList({first, second, last}).join(QLatin1Char('\n')).toStdString());
}

#if !defined(Q_OS_WIN)
// With one worker the jobs run in path order, so a_short is finished before b_long starts. That
// gives a moment with one finished output and one render under way, which is when the signal has
// to arrive.
TEST_F(RenderCommandTest, InterruptCancelsKeepsFinishedOutputsAndLeavesNoPartialFileOrFfmpeg) {
  clip(QStringLiteral("in/p/a_short.mp4"), 0.3, 10);
  // Thirty seconds of video at the slow speed setting take long enough to encode that the test can
  // catch the render in the middle.
  clip(QStringLiteral("in/p/b_long.mp4"), 30.0, 30);
  frame();
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    // Each signal gets an output folder of its own. Sharing one would make the second round find
    // a_short.mp4 already there and skip it, and the counts expected below would no longer hold.
    const QString out = path(QStringLiteral("out-cancel-%1").arg(signal_number));
    QProcess process;
    start(process,
          {QStringLiteral("--output"), out, QStringLiteral("--frame"),
           path(QStringLiteral("frame.png")), QStringLiteral("--encoder"),
           QStringLiteral("libx264"), QStringLiteral("--speed"), QStringLiteral("slow"),
           QStringLiteral("--workers"), QStringLiteral("1"), QStringLiteral("--ffmpeg-dir"),
           ffmpeg_dir(), path(QStringLiteral("in"))},
          environment());
    // Once a_short.mp4 has its final name, a file with .part- in its name belongs to the long
    // render, so the signal hits that one. Waiting for the partial alone could interrupt the short
    // video instead.
    const bool long_one_rendering = wait_until([&] {
      const QSet<QString> files = files_below(out);
      return files.contains(QStringLiteral("p/a_short.mp4")) &&
             std::any_of(files.begin(), files.end(),
                         [](const QString& f) { return f.contains(QStringLiteral(".part-")); });
    });
    ASSERT_TRUE(long_one_rendering)
        << files_below(out).values().join(QLatin1Char(' ')).toStdString();
    // Twice, as an impatient user does: the second request must not orphan the child.
    ::kill(static_cast<pid_t>(process.processId()), signal_number);
    ::kill(static_cast<pid_t>(process.processId()), signal_number);
    const ProgramRun result = finish(process);

    ASSERT_TRUE(result.finished);
    // 130 is the shell's usual code for a program ended by SIGINT, 128 + 2. SIGTERM is reported
    // with the same code here, since both mean that the run was cancelled.
    EXPECT_EQ(result.exit_code, 130) << result.out.toStdString() << result.err.toStdString();
    // The finished video survives the cancel; the partial file of the other one, and anything that
    // goes with it, is gone.
    EXPECT_EQ(files_below(out), QSet<QString>{QStringLiteral("p/a_short.mp4")});
    // The output path appears on ffmpeg's command line, so counting processes by that path finds a
    // child that outlived the program.
    EXPECT_EQ(fixtures::count_processes(out), 0);
    EXPECT_TRUE(result.out.contains(QStringLiteral("[2/2] b_long.mp4 … cancelado\n")));
    EXPECT_TRUE(result.out.contains(QStringLiteral("Fim: 1 ok, 0 erro, 1 cancelado em ")));
  }
}
#endif

#if defined(Q_OS_LINUX)
// Ctrl-C typed on a terminal reaches the whole foreground process group, ffmpeg included: the
// render must still end as a cancel, its child stopped by the program and the partial removed.
TEST_F(RenderCommandTest, CtrlCOnATerminalCancelsWithTheProgressLineAndLeavesNoChild) {
  clip(QStringLiteral("in/long.mp4"), 30.0, 30);
  frame();
  const QString out = path(QStringLiteral("out-tty"));
  // execve takes raw character arrays, so the strings are kept in std::vector objects that stay
  // alive and unchanged until the call. No ffmpeg folder is given here, which leaves finding
  // ffmpeg to the program itself.
  std::vector<std::string> arguments{EDITOR.toStdString(),
                                     "render",
                                     "--output",
                                     out.toStdString(),
                                     "--frame",
                                     path(QStringLiteral("frame.png")).toStdString(),
                                     "--encoder",
                                     "libx264",
                                     "--speed",
                                     "slow",
                                     path(QStringLiteral("in")).toStdString()};
  std::vector<std::string> variables;
  for (const QString& variable : environment().toStringList()) {
    variables.push_back(variable.toStdString());
  }
  // Builds the null-terminated array that execve expects. The pointers refer to the buffers of the
  // strings passed in, so adding to or changing that vector afterwards would leave them dangling.
  const auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (std::string& text : strings) {
      list.push_back(text.data());
    }
    list.push_back(nullptr);
    return list;
  };
  // Both arrays are ready before the fork. In a process that may have other threads, the child
  // should do almost nothing between fork and exec; allocating memory there could wait for a lock
  // whose holder does not exist in the child.
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(variables);

  int terminal = -1;
  // The child gets a new session with the pseudo-terminal as its controlling terminal and as its
  // three standard streams. This is what makes the control character written below turn into a
  // signal, which a pipe from QProcess could not do.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execve(argv[0], argv.data(), envp.data());
    // Reached only if execve fails. _exit leaves at once, without running the exit handlers or
    // flushing the buffers that the child copied from the test process. Code 127 differs from the
    // expected 130, so the test fails visibly.
    _exit(127);
  }
  QByteArray screen;
  bool typed = false;
  QElapsedTimer timer;
  timer.start();
  // The terminal has to be read all the time the program runs: its buffer is small, and a program
  // whose progress line is not collected would block while writing. The 50 ms limit on poll lets
  // the loop look for the partial file even when nothing is printed.
  for (;;) {
    pollfd readable{terminal, POLLIN, 0};
    if (poll(&readable, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t count = read(terminal, buffer, sizeof buffer);
      // On Linux, reading from the master side fails with an error, not with a count of zero, once
      // the last process has closed the other side. Both results are taken as the end.
      if (count <= 0) {
        break;  // the program has ended and closed the terminal
      }
      screen.append(buffer, count);
    }
    // Waits for the partial file, so that ffmpeg is already at work when Ctrl-C is typed. The
    // `typed` flag keeps this to one round.
    if (!typed && std::ranges::any_of(files_below(out), [](const QString& f) {
          return f.contains(QStringLiteral(".part-"));
        })) {
      // Byte 3 is what a keyboard sends for Ctrl-C. The terminal driver consumes it and sends
      // SIGINT to the foreground process group, so the program and any child in that group are hit
      // together.
      ASSERT_EQ(write(terminal, "\x03", 1), 1);
      // A signal that is already pending is not queued a second time. The pause gives the first
      // one time to be delivered, so that the second is a request of its own.
      QThread::msleep(100);
      ASSERT_EQ(write(terminal, "\x03", 1), 1);
      typed = true;
    }
    ASSERT_LT(timer.elapsed(), 120000) << screen.toStdString();
  }
  close(terminal);
  int status = 0;
  // Collects the exit status and removes the zombie. forkpty created this child directly, so no
  // QProcess does it.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);

  EXPECT_TRUE(typed);
  // The program must leave through a normal exit after cleaning up. Being killed by the signal
  // itself would make this false, even though a shell shows the same number 130 for it.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130) << screen.toStdString();
  const QString text = QString::fromUtf8(screen);
  // Carriage return, the escape sequence that erases to the end of the line, then the opening
  // bracket of the progress text. It shows that the line is redrawn in place on a terminal instead
  // of being printed again and again.
  EXPECT_TRUE(text.contains(QStringLiteral("\r\x1b[K[")));  // the progress line, redrawn
  EXPECT_TRUE(text.contains(QStringLiteral("[1/1] long.mp4 … cancelado")));
  // The only video was cancelled, so no file at all may remain, neither an output nor a temporary
  // one.
  EXPECT_TRUE(files_below(out).isEmpty());
  EXPECT_EQ(fixtures::count_processes(out), 0);
}
#endif

// The encoder detection (listing and test encodes) of one run is taken again by the next run
// with the same ffmpeg within the hour; a changed ffmpeg file detects anew.
TEST_F(RenderCommandTest, RecentEncoderDetectionIsReusedByTheNextRun) {
  clip(QStringLiteral("in/v.mp4"));
  const QString tools = folder(QStringLiteral("recording-tools"));
  const QString log = path(QStringLiteral("calls.txt"));
  // A wrapper that records its arguments and then hands over to the real ffmpeg, so detection
  // gives real results while each call can be counted. It is a lambda because the test installs
  // the same wrapper a second time later.
  const auto install = [&] {
    fixtures::FakeTool()
        .always()
        .log_arguments(log)
        .exec(fixtures::system_ffmpeg())
        .install(tools, QStringLiteral("ffmpeg"));
  };
  install();
  fixtures::FakeTool().exec(fixtures::system_ffprobe()).install(tools, QStringLiteral("ffprobe"));
  // The encoder must be "auto" for detection to be needed at all; the other tests name libx264. A
  // dry run is enough, because the printed command already has to name the chosen encoder.
  const QStringList arguments{QStringLiteral("--output"),     path(QStringLiteral("out")),
                              QStringLiteral("--frame"),      frame(),
                              QStringLiteral("--encoder"),    QStringLiteral("auto"),
                              QStringLiteral("--ffmpeg-dir"), tools,
                              QStringLiteral("--dry-run"),    path(QStringLiteral("in"))};
  // Each detection asks ffmpeg once for its list of encoders, so the number of such calls in the
  // log is the number of detections. The log is never cleared, so the count adds up over the whole
  // test: 1 after two runs, 2 after the third.
  const auto listings = [&] {
    const QList<QStringList> calls = fixtures::recorded_calls(log);
    return std::count_if(calls.begin(), calls.end(), [](const QStringList& call) {
      return call.contains(QStringLiteral("-encoders"));
    });
  };
  for (int n = 1; n <= 2; ++n) {
    const ProgramRun dry = run(arguments);
    ASSERT_TRUE(dry.finished);
    EXPECT_EQ(dry.exit_code, 0) << dry.err.toStdString();
  }
  EXPECT_EQ(listings(), 1);
  // Another file in the same place (a new ffmpeg) is detected again.
  install();
  QFile replaced(QDir(tools).filePath(fixtures::program_name(QStringLiteral("ffmpeg"))));
  // setFileTime works only on an open file. ReadWrite opens it without truncating, so the wrapper
  // just installed stays intact.
  ASSERT_TRUE(replaced.open(QIODevice::ReadWrite));
  // The second wrapper has the same contents as the first. A modification time one minute ahead
  // makes the file differ from the recorded one for certain, however quickly the reinstallation
  // followed.
  ASSERT_TRUE(replaced.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                   QFileDevice::FileModificationTime));
  replaced.close();
  ASSERT_TRUE(run(arguments).finished);
  EXPECT_EQ(listings(), 2);
}

#if !defined(Q_OS_WIN)
// `--no-skip` over a finished output: a re-render that is interrupted (SIGINT, as Ctrl-C) or
// whose ffmpeg fails leaves the earlier output byte for byte and no temporary file.
TEST_F(RenderCommandTest, InterruptedOrFailedReRenderKeepsTheEarlierOutput) {
  clip(QStringLiteral("in/v.mp4"), 0.5, 10);
  frame();
  // A fake ffmpeg that writes its partial file, then ends as `end` says (fails, or waits to be
  // stopped).
  const auto fake_tools = [&](const QString& name,
                              const std::function<void(fixtures::FakeTool&)>& end) {
    const QString tools = folder(name);
    // The fake answers the version query and composes the still through the real ffmpeg, so the
    // program gets as far as the render itself. Only that last call writes 4096 bytes to the
    // output path it was given and then does what `end` adds.
    fixtures::FakeTool ffmpeg;
    // The frame's still (the one run with -frames:v) is composed by the real one.
    ffmpeg.when({QStringLiteral("-version")})
        .exec(fixtures::system_ffmpeg())
        .when({QStringLiteral("-frames:v")})
        .exec(fixtures::system_ffmpeg())
        .otherwise()
        .fill(QStringLiteral("{out}"), 4096);
    end(ffmpeg);
    ffmpeg.install(tools, QStringLiteral("ffmpeg"));
    fixtures::FakeTool().exec(fixtures::system_ffprobe()).install(tools, QStringLiteral("ffprobe"));
    return tools;
  };
  struct Case {
    const char* name;
    QString tools;
    bool interrupt;
    int exit_code;
  };
  const QString waiting = QStringLiteral("waiting-tools");
  // Building the table also installs the fake tools, because fake_tools() returns the folder it
  // has just filled. An interrupted run is expected to end with 130 and a failed encode with 1.
  const Case cases[] = {
      {"interrupted", fake_tools(waiting, [](fixtures::FakeTool& fake) { fake.hang(); }), true,
       130},
      {"failed",
       fake_tools(QStringLiteral("failing-tools"),
                  [](fixtures::FakeTool& fake) {
                    fake.print_error(QStringLiteral("Conversion failed!\n")).exit(1);
                  }),
       false, 1},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const QString out = folder(QStringLiteral("out-") + QString::fromLatin1(item.name));
    // The earlier output is made by hand and is no video at all. With more than 20000 bytes it
    // differs in size from the 4096 that the fake writes, and the checksum catches a change of any
    // other kind.
    QFile earlier(QDir(out).filePath(QStringLiteral("v.mp4")));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write(QByteArray(20000, 'v') + "a saída de ontem");
    earlier.close();
    const QByteArray before = fixtures::checksum(earlier.fileName());
    // Without --no-skip the existing v.mp4 would be skipped, ffmpeg would not be asked to render,
    // and the test would prove nothing.
    QStringList arguments = libx264_run_into(out, true);
    arguments[arguments.indexOf(ffmpeg_dir())] = item.tools;
    QProcess process;
    start(process, arguments + QStringList{path(QStringLiteral("in"))}, environment());
    if (item.interrupt) {
      ASSERT_TRUE(wait_until([&] {
        return std::ranges::any_of(files_below(out), [](const QString& f) {
          // Both parts of the name are checked because a lock file, named after the partial with
          // .lock added, also contains .part-. The interrupt should come once the video's own
          // temporary file exists.
          return f.contains(QStringLiteral(".part-")) && f.endsWith(QStringLiteral(".mp4"));
        });
      }));
      ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    }
    const ProgramRun result = finish(process);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, item.exit_code)
        << result.out.toStdString() << result.err.toStdString();
    EXPECT_EQ(fixtures::checksum(earlier.fileName()), before);
    // Besides v.mp4 nothing may be left in the folder. The render goes to a temporary file first,
    // and that file replaces the earlier output only after success, so both endings have just the
    // temporary one to remove.
    EXPECT_EQ(files_below(out), QSet<QString>{QStringLiteral("v.mp4")});
  }
  // The hanging fake would otherwise run on after the test. Its process may need a moment to
  // disappear after the program has exited, so up to ten seconds are allowed. Calling folder()
  // here only gives the path of the folder made earlier.
  EXPECT_TRUE(wait_until(
      [&] {
        return fixtures::count_processes(
                   QDir(folder(waiting)).filePath(QStringLiteral("ffmpeg"))) == 0;
      },
      10000));
}
#endif

// One bad file does not stop the batch. b.mp4 has a video's extension, so it is picked up and
// numbered, but its contents cannot be read; a.mp4 is still rendered, and the exit code 1 tells
// the caller that something failed.
TEST_F(RenderCommandTest, AFailedVideoIsReportedWithItsLastErrorLineAndExitsWith1) {
  clip(QStringLiteral("in/a.mp4"));
  const QString broken = path(QStringLiteral("in/b.mp4"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a video");
  file.close();
  frame();
  const QString out = path(QStringLiteral("out"));
  const ProgramRun result = run({QStringLiteral("--output"), out, QStringLiteral("--frame"),
                                 path(QStringLiteral("frame.png")), QStringLiteral("--encoder"),
                                 QStringLiteral("libx264"), QStringLiteral("--ffmpeg-dir"),
                                 ffmpeg_dir(), path(QStringLiteral("in"))});
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(files_below(out), QSet<QString>{QStringLiteral("a.mp4")});
  const QStringList lines = result.out_lines();
  const qsizetype failed = lines.indexOf(
      QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  \\[2/2\\] b\\.mp4 … FALHOU$")));
  ASSERT_GE(failed, 0) << result.out.toStdString();
  ASSERT_LT(failed + 1, lines.size());
  // mid(8) cuts off the time, as in 12:34:56. What follows must start with six spaces: the two
  // that come after the time on every line and four more that indent the reason below the line of
  // its job.
  EXPECT_TRUE(lines[failed + 1].mid(8).startsWith(QStringLiteral("      ")))
      << lines[failed + 1].toStdString();
  EXPECT_TRUE(result.out.contains(QStringLiteral("Fim: 1 ok, 1 erro, 0 cancelado em ")));
}

// Each case is a full argument list with the exact text it must produce. Standard error is
// compared as a whole, so a log line before the message or a library's own complaint beside it
// fails the case just as a wrong text does.
TEST_F(RenderCommandTest, BadInputIsRefusedWithOneLineAndStatus2BeforeAnyFolderIsCreated) {
  clip(QStringLiteral("in/a.mp4"));
  frame();
  fixtures::make_picture(path(QStringLiteral("opaque.png")), FRAME_W, FRAME_H, FRAME_COLOUR);
  folder(QStringLiteral("empty"));
  const QString out = path(QStringLiteral("out"));
  const QString in = path(QStringLiteral("in"));
  const QString frame_png = path(QStringLiteral("frame.png"));
  const QString missing = path(QStringLiteral("missing.png"));
  // This hole is 30 pixels wide, below the minimum of 40 for a video, although its height of 280
  // is fine.
  const QString narrow = fixtures::make_frame_png(path(QStringLiteral("narrow.png")), FRAME_W,
                                                  FRAME_H, QRect(10, 20, 30, 280), FRAME_COLOUR);
  const QString truncated = path(QStringLiteral("truncated.png"));
  {
    QFile whole(frame_png);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile half(truncated);
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    // The first half of the file keeps the PNG signature and header, so the picture is recognised
    // as a PNG and its size can be read; it only fails when the pixels are decoded.
    half.write(whole.readAll().left(whole.size() / 2));
  }
  const QString inside_input =
      QStringLiteral("--output: a pasta de saída fica dentro da entrada ") + fixtures::native(in) +
      QStringLiteral("; os vídeos prontos seriam lidos de novo como entrada");
  // Puts the options under test between a valid output and encoder and the input, so the case's
  // own options or input are what is wrong. An empty `input` stands for the normal folder. Cases
  // that test --output itself write their list out in full.
  const auto with = [&](QStringList extra, QString input = {}) {
    return QStringList{QStringLiteral("--output"), out, QStringLiteral("--encoder"),
                       QStringLiteral("libx264")} +
           extra + QStringList{input.isEmpty() ? in : input};
  };
  // The window cases show the range rule. For 0,0,200,100 the right edge is 0 + 200 = 200, beyond
  // the frame's width of 180. For 0,2147483647,40,2147483647 the bottom edge is 4294967294, which
  // in 32-bit arithmetic would wrap to -2 and seem to fit, so the sum has to be formed or compared
  // without wrapping.
  std::vector<std::pair<QStringList, QString>> cases = {
      {with({}),
       QStringLiteral("Nada a fazer: escolha uma moldura (--frame ou --library) ou uma marca "
                      "d'água (--watermark ou --watermark-text).")},
      {with({QStringLiteral("--frame"), path(QStringLiteral("opaque.png"))}),
       QStringLiteral("--frame: essa moldura não tem área transparente e taparia o vídeo por "
                      "completo — use --cut-window para abrir o buraco do vídeo, ou um PNG já "
                      "vazado.")},
      {with({QStringLiteral("--watermark-text"), QStringLiteral("   ")}),
       QStringLiteral("--watermark-text: o texto da marca d'água está vazio; digite um texto.")},
      {with({QStringLiteral("--watermark"), missing}),
       QStringLiteral("--watermark: imagem da marca d'água não encontrada: ") +
           fixtures::native(missing)},
      {with({QStringLiteral("--frame"), frame_png}, path(QStringLiteral("empty"))),
       QStringLiteral("Nenhum vídeo encontrado nas entradas (extensões aceitas: .avi, .m4v, .mkv, "
                      ".mov, .mp4, .webm).")},
      {with({QStringLiteral("--preset-name"), QStringLiteral("Cliente X")}),
       QStringLiteral("--preset-name: preset 'Cliente X' não encontrado.")},
      {with({QStringLiteral("--library"), QStringLiteral("xadrez")}),
       QStringLiteral("--library: a moldura 'xadrez' não existe na biblioteca (existem: social, "
                      "manchete, legenda, celular, enquete)")},
      {with({QStringLiteral("--library"), QStringLiteral("social"), QStringLiteral("--field"),
             QStringLiteral("cor=azul")}),
       QStringLiteral("--field: a moldura 'social' não tem o campo 'cor' (campos: avatar, nome, "
                      "arroba, legenda, rodape)")},
      {with({QStringLiteral("--frame"), frame_png, QStringLiteral("--wm-opacity"),
             QStringLiteral("0,5")}),
       QStringLiteral("--wm-opacity: esperado um número com ponto decimal (como 0.5), não “0,5”")},
      {with({QStringLiteral("--frame"), frame_png, QStringLiteral("--crf"), QStringLiteral("40")}),
       QStringLiteral("--crf: esperado um número inteiro de 14 a 32, não 40")},
      {with({QStringLiteral("--frame"), frame_png, QStringLiteral("--shard"),
             QStringLiteral("3/2")}),
       QStringLiteral("--shard: esperado K/N com 1 ≤ K ≤ N (como 1/4), não “3/2”")},
      {with({QStringLiteral("--frame"), frame_png, QStringLiteral("--window"),
             QStringLiteral("0,0,200,100")}),
       QStringLiteral("--window: o retângulo 0,0,200,100 não cabe na moldura de 180×320")},
      {with({QStringLiteral("--frame"), frame_png, QStringLiteral("--wm-scale"),
             QStringLiteral("2")}),
       QStringLiteral("--wm-scale: não há marca d'água (use --watermark ou --watermark-text)")},
      {with({QStringLiteral("--frame"), frame_png, QStringLiteral("--encoder"),
             QStringLiteral("h265")}),
       QStringLiteral("--encoder: esperado auto|libx264|h264_nvenc|h264_qsv|h264_amf, não “h265”")},
      {with({QStringLiteral("--frame"), frame_png, QStringLiteral("--bogus")}),
       QStringLiteral("opção desconhecida: --bogus (veja cadrilumen-editor render --help)")},
      {{QStringLiteral("--frame"), frame_png, in, QStringLiteral("--output")},
       QStringLiteral("--output: falta o valor (esperado: uma pasta)")},
      {{QStringLiteral("--output"), in + QStringLiteral("/prontos"), QStringLiteral("--frame"),
        frame_png, in},
       inside_input},
      {with({QStringLiteral("--frame"), frame_png}, path(QStringLiteral("nowhere"))),
       QStringLiteral("entrada não encontrada: ") +
           fixtures::native(path(QStringLiteral("nowhere")))},
      // X + L wraps round in int arithmetic to a negative number that "fits".
      {with({QStringLiteral("--frame"), frame_png, QStringLiteral("--window"),
             QStringLiteral("2147483600,0,100,100")}),
       QStringLiteral("--window: o retângulo 2147483600,0,100,100 não cabe na moldura de 180×320")},
      {with({QStringLiteral("--frame"), frame_png, QStringLiteral("--window"),
             QStringLiteral("0,2147483647,40,2147483647")}),
       QStringLiteral(
           "--window: o retângulo 0,2147483647,40,2147483647 não cabe na moldura de 180×320")},
      {with({QStringLiteral("--frame"), narrow}),
       QStringLiteral("--frame: a janela transparente da moldura tem só 30×280 pixels; o vídeo "
                      "precisa de pelo menos 40 pixels de cada lado (use --window para escolher o "
                      "retângulo).")},
      // libpng's own "libpng error: ..." line must not reach the console either.
      {with({QStringLiteral("--frame"), truncated}),
       QStringLiteral("--frame: a moldura não pode ser usada: não foi possível abrir a imagem "
                      "\"%1\": arquivo de imagem corrompido ou incompleto.")
           .arg(fixtures::native(truncated))},
  };
#if !defined(Q_OS_WIN)
  // A link to the input folder is the input folder. (On Windows QFile::link makes a shortcut, a
  // file of its own and no way into the folder.)
  ASSERT_TRUE(QFile::link(in, path(QStringLiteral("link-to-in"))));
  // The output does not exist yet and its text does not start with the input's path. Only
  // resolving the link in its parent shows that it lies inside the input folder.
  cases.push_back({{QStringLiteral("--output"), path(QStringLiteral("link-to-in/prontos")),
                    QStringLiteral("--frame"), frame_png, in},
                   inside_input});
#endif
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
    const ProgramRun result = run(arguments);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, message + QLatin1Char('\n'));
    // All cases share this folder name except those that test --output itself, and none may create
    // it. Refusal therefore has to come before any preparation of the output.
    EXPECT_FALSE(QFileInfo::exists(out));
  }
}

#if defined(Q_OS_LINUX)
// A frame or mark that ffmpeg could not decode kept it spinning until the time-out on every
// video. They are refused before the batch starts: exit 2, one line naming the file and the
// reason, and no ffmpeg run at all but the version probe.
TEST_F(RenderCommandTest, UndecodablePicturesAreRefusedBeforeAnyFfmpegRuns) {
  clip(QStringLiteral("in/a.mp4"));
  const QString frame_png = frame();
  const QString tools = folder(QStringLiteral("tools"));
  const QString calls = path(QStringLiteral("ffmpeg-calls.log"));
  // The wrapper records each call and then runs the real ffmpeg, so the version query succeeds as
  // usual and the log shows whether anything else was asked of it.
  fixtures::FakeTool()
      .log_arguments(calls)
      .exec(fixtures::system_ffmpeg())
      .install(tools, QStringLiteral("ffmpeg"));
  fixtures::FakeTool().exec(fixtures::system_ffprobe()).install(tools, QStringLiteral("ffprobe"));

  // Writes a small file and returns its path. The QFile is destroyed on return, which flushes and
  // closes it, so the contents are on disk before the program reads them.
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path(name);
  };
  QFile good(frame_png);
  ASSERT_TRUE(good.open(QIODevice::ReadOnly));
  const QByteArray png = good.readAll();
  const QString truncated = write(QStringLiteral("cortada.png"), png.left(png.size() / 2));
  // The name promises a PNG but the contents are plain text, so this one is reported as an
  // unsupported format and not as a damaged file.
  const QString text = write(QStringLiteral("texto.png"), "não sou uma imagem\n");
  QFile jpeg_file(fixtures::make_picture(path(QStringLiteral("boa.jpg")), 64, 32, Qt::blue));
  ASSERT_TRUE(jpeg_file.open(QIODevice::ReadOnly));
  QByteArray jpeg = jpeg_file.readAll();
  // Only the second half is spoiled, and the last two bytes, the JPEG end marker, are left alone.
  // Header and size still read correctly, so the damage shows only when the pixels are decoded.
  // Every seventh byte becomes 0xff, which starts a marker in a JPEG; the others are altered with
  // exclusive or.
  for (qsizetype i = jpeg.size() / 2; i < jpeg.size() - 2; ++i) {
    jpeg[i] = static_cast<char>(i % 7 == 0 ? 0xff : jpeg[i] ^ 0x55);
  }
  const QString corrupt = write(QStringLiteral("corrompida.jpg"), jpeg);
  const QString huge = path(QStringLiteral("enorme.png"));
  // At 4 bytes per pixel, 8200 × 8200 pixels need 268,960,000 bytes, just above the 268,435,456
  // bytes of Qt 6's default limit of 256 MB. The file itself is an intact picture, so size is the
  // only reason to refuse it.
  ASSERT_TRUE(run_process({fixtures::system_ffmpeg(), QStringLiteral("-v"), QStringLiteral("error"),
                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("color=c=red:s=8200x8200"), QStringLiteral("-frames:v"),
                           QStringLiteral("1"), QStringLiteral("-compression_level"),
                           QStringLiteral("1"), huge},
                          std::chrono::seconds(120))
                  .succeeded());
  // The first placeholder is the picture's path and the second the reason. The final full stop is
  // left out here and added where the messages are compared.
  const QString unreadable = QStringLiteral("não foi possível abrir a imagem \"%1\": %2");
  struct Case {
    QStringList options;
    QString message;
  };
  const QString mark = QStringLiteral("--watermark");
  const std::vector<Case> cases{
      {{mark, truncated},
       QStringLiteral("A marca d'água não pode ser usada: ") +
           unreadable.arg(truncated, QStringLiteral("arquivo de imagem corrompido ou incompleto"))},
      {{mark, text},
       QStringLiteral("A marca d'água não pode ser usada: ") +
           unreadable.arg(text, QStringLiteral("formato de imagem não suportado"))},
      {{mark, corrupt},
       QStringLiteral("A marca d'água não pode ser usada: ") +
           unreadable.arg(corrupt, QStringLiteral("arquivo de imagem corrompido ou incompleto"))},
      {{mark, huge},
       QStringLiteral("A marca d'água não pode ser usada: a imagem \"%1\" é grande demais para "
                      "ler (8200×8200 pixels; o limite é de %2 MB)")
           .arg(huge)
           .arg(QImageReader::allocationLimit())},
      {{QStringLiteral("--frame"), huge},
       QStringLiteral("--frame: a moldura não pode ser usada: a imagem \"%1\" é grande demais "
                      "para ler (8200×8200 pixels; o limite é de %2 MB)")
           .arg(huge)
           .arg(QImageReader::allocationLimit())},
  };
  const QString out = path(QStringLiteral("out"));
  for (const Case& item : cases) {
    SCOPED_TRACE(item.options.join(QLatin1Char(' ')).toStdString());
    // The log belongs to one case at a time. Without this, a call made in an earlier case would be
    // reported again under the name of a later one.
    QFile::remove(calls);
    QStringList arguments{QStringLiteral("--output"),     out,
                          QStringLiteral("--encoder"),    QStringLiteral("libx264"),
                          QStringLiteral("--ffmpeg-dir"), tools};
    // A mark case also gets the intact frame, so that the mark is the only thing the program can
    // object to. The frame case already has its --frame among its options.
    if (item.options.front() == mark) {
      arguments << QStringLiteral("--frame") << frame_png;
    }
    const ProgramRun result = run(arguments + item.options + QStringList{path(u"in"_s)});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err.toStdString(), (item.message + QStringLiteral(".\n")).toStdString());
    EXPECT_FALSE(QFileInfo::exists(out));
    // Each recorded call must consist of -version alone. A render or a still composed before the
    // refusal would appear here with its full arguments.
    for (const QStringList& call : fixtures::recorded_calls(calls)) {
      EXPECT_EQ(call, QStringList{QStringLiteral("-version")}) << "ffmpeg ran";
    }
  }
}

// Debian 12's ffmpeg cannot decode an animated WebP at all: the mark is laid still, from its
// first picture, and the log says so.
TEST_F(RenderCommandTest, AnimatedWebpMarkRendersFromItsFirstPictureWithAWarning) {
  clip(QStringLiteral("in/a.mp4"));
  const QString frame_png = frame();
  const QString webp = path(QStringLiteral("marca.webp"));
  // Two plain pictures of 0.2 s each are joined into one animation, green first and then blue. The
  // green 0x00E600 is the colour (0, 230, 0) looked for later, so a blue centre would mean that
  // the animation had played or that the wrong picture had been taken.
  ASSERT_TRUE(run_process({fixtures::system_ffmpeg(), QStringLiteral("-v"), QStringLiteral("error"),
                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("color=c=0x00E600:s=80x40:d=0.2,format=rgb24[a];"
                                          "color=c=0x0000E6:s=80x40:d=0.2,format=rgb24[b];"
                                          "[a][b]concat=n=2:v=1:a=0"),
                           QStringLiteral("-loop"), QStringLiteral("0"), webp},
                          std::chrono::seconds(60))
                  .succeeded());
  const QString out = path(QStringLiteral("out"));
  // Full opacity, the centre position and drawing over the frame make the centre pixel show the
  // mark's own colour, not mixed with the video below it.
  const ProgramRun result = run(
      {QStringLiteral("--output"), out, QStringLiteral("--frame"), frame_png,
       QStringLiteral("--watermark"), webp, QStringLiteral("--wm-position"),
       QStringLiteral("center"), QStringLiteral("--wm-opacity"), QStringLiteral("1"),
       QStringLiteral("--wm-over-frame"), QStringLiteral("--encoder"), QStringLiteral("libx264"),
       QStringLiteral("--ffmpeg-dir"), ffmpeg_dir(), path(QStringLiteral("in"))});
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0) << result.out.toStdString() << result.err.toStdString();
  EXPECT_TRUE(result.out.contains(
      QStringLiteral("A marca d'água %1 é um WebP animado que o ffmpeg desta máquina não "
                     "decodifica: usando a primeira imagem dela, parada.")
          .arg(webp)))
      << result.out.toStdString();
  const QString video = QDir(out).filePath(QStringLiteral("a.mp4"));
  const fixtures::MediaFacts facts = fixtures::media_facts(video);
  EXPECT_EQ(facts.width, FRAME_W);
  EXPECT_EQ(facts.height, FRAME_H);
  // The mark's first picture, green, at the centre all along.
  for (const double at : {0.05, 0.4}) {
    const QImage picture = fixtures::frame_at(video, at);
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(
        fixtures::near_colour(picture.pixelColor(FRAME_W / 2, FRAME_H / 2), QColor(0, 230, 0), 40))
        << at << " " << picture.pixelColor(FRAME_W / 2, FRAME_H / 2).name().toStdString();
  }
}

// Picked files rendered into their own folder: a.mov's natural destination is the source a.mp4.
// It is never overwritten (with or without --no-skip) nor a reason to skip a.mov; a second run
// skips both outputs of the first and renders nothing again.
TEST_F(RenderCommandTest, SourcesInTheirOwnOutputFolderAreNeverOverwrittenNorSkippedForThemselves) {
  // The two rounds differ only in --no-skip for the first run. Each uses its own folder, because
  // the second round would otherwise start with the outputs of the first.
  for (const bool no_skip : {false, true}) {
    SCOPED_TRACE(no_skip ? "--no-skip" : "skipping");
    const QString name = no_skip ? QStringLiteral("in-again") : QStringLiteral("in");
    const QString in = folder(name);
    const QString mp4 = clip(name + QStringLiteral("/a.mp4"), 0.4, 10);
    const QString mov = clip(name + QStringLiteral("/a.mov"), 0.6, 10);
    const QByteArray mp4_sum = fixtures::checksum(mp4);
    const QByteArray mov_sum = fixtures::checksum(mov);
    const QStringList arguments = libx264_run_into(in, no_skip);
    // The files are picked one by one: giving the folder itself as input is refused when it is
    // also the output.
    const ProgramRun first = run(arguments + QStringList{mp4, mov});
    ASSERT_TRUE(first.finished);
    EXPECT_EQ(first.exit_code, 0) << first.out.toStdString() << first.err.toStdString();
    EXPECT_EQ(fixtures::checksum(mp4), mp4_sum);
    EXPECT_EQ(fixtures::checksum(mov), mov_sum);
    // a.mp4 would be rendered onto itself, so its output becomes a_editado.mp4. a.mov would also
    // become a.mp4, which is taken by a source, so it gets a_2.mp4.
    EXPECT_EQ(files_below(in),
              (QSet<QString>{u"a.mp4"_s, u"a.mov"_s, u"a_2.mp4"_s, u"a_editado.mp4"_s}));
    // Each output is the render of its own source: the lengths tell them apart.
    EXPECT_NEAR(fixtures::media_facts(QDir(in).filePath(u"a_editado.mp4"_s)).duration, 0.4, 0.12);
    EXPECT_NEAR(fixtures::media_facts(QDir(in).filePath(u"a_2.mp4"_s)).duration, 0.6, 0.12);
    EXPECT_EQ(fixtures::media_facts(QDir(in).filePath(u"a_2.mp4"_s)).width, FRAME_W);

    const QByteArray editado_sum = fixtures::checksum(QDir(in).filePath(u"a_editado.mp4"_s));
    const QByteArray second_sum = fixtures::checksum(QDir(in).filePath(u"a_2.mp4"_s));
    // The second run picks every video of the folder, the first run's outputs included (a
    // folder input may not also be the output).
    QStringList everything;
    for (const QString& file : files_below(in)) {
      everything.append(QDir(in).filePath(file));
    }
    // This run has no --no-skip in either round. Besides the two sources it is given their two
    // renders, so it must recognise a_editado.mp4 and a_2.mp4 as outputs and not edit them once
    // more. The set's order is arbitrary, which is harmless because the program numbers files by
    // path.
    const ProgramRun again =
        run(QStringList{QStringLiteral("--output"), in, QStringLiteral("--frame"),
                        path(u"frame.png"_s), QStringLiteral("--encoder"),
                        QStringLiteral("libx264"), QStringLiteral("--ffmpeg-dir"), ffmpeg_dir()} +
            everything);
    ASSERT_TRUE(again.finished);
    EXPECT_EQ(again.exit_code, 0) << again.out.toStdString() << again.err.toStdString();
    EXPECT_EQ(files_below(in),
              (QSet<QString>{u"a.mp4"_s, u"a.mov"_s, u"a_2.mp4"_s, u"a_editado.mp4"_s}));
    // Checksums and not just names: a file rendered again under the same name would pass the
    // comparison of names above.
    for (const auto& [name, sum] :
         std::vector<std::pair<const char*, QByteArray>>{{"a.mp4", mp4_sum},
                                                         {"a.mov", mov_sum},
                                                         {"a_editado.mp4", editado_sum},
                                                         {"a_2.mp4", second_sum}}) {
      EXPECT_EQ(fixtures::checksum(QDir(in).filePath(QString::fromLatin1(name))), sum) << name;
    }
  }
}

// Every file below `root` with its checksum.
std::map<QString, QByteArray> checksums_below(const QString& root) {
  // Comparing two of these maps checks in one step that no file was added, removed, renamed or
  // changed. Like files_below() it includes hidden files and gives an empty result for a missing
  // folder.
  std::map<QString, QByteArray> sums;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    sums[QDir(root).relativeFilePath(file)] = fixtures::checksum(file);
  }
  return sums;
}

#if defined(Q_OS_LINUX)
// The input folder reached a second way that is no link (here a bind mount made in a private
// mount namespace; a junction or a share mapped twice on Windows): as the output folder of the
// folder it is refused, and picked files rendered into it never replace their sources.
TEST_F(RenderCommandTest, InputFolderReachedThroughABindMountNeverLosesItsSources) {
  // A trial run of the same kind of mount, binding the folder onto itself. It disappears with its
  // namespace as soon as mount ends. The result is also not 0 when unshare is missing, because
  // execute() returns a negative number if the program cannot be started, so that case skips the
  // test too.
  if (QProcess::execute(QStringLiteral("unshare"),
                        {QStringLiteral("-rm"), QStringLiteral("mount"), QStringLiteral("--bind"),
                         dir_.path(), dir_.path()}) != 0) {
    GTEST_SKIP() << "no private mount namespace with bind mounts here (unshare -rm refused)";
  }
  const QString in = folder(QStringLiteral("in"));
  const QString view = folder(QStringLiteral("view"));
  const QString mp4 = clip(QStringLiteral("in/a.mp4"), 0.4, 10);
  const QString mov = clip(QStringLiteral("in/a.mov"), 0.6, 10);
  const std::map<QString, QByteArray> sources = checksums_below(in);
  // The program runs where `view` shows `in`.
  const auto run_through_view = [&](const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(environment());
    // The word sh after the script becomes $0, `in` becomes $1 and `view` becomes $2. After the
    // mount, shift 2 drops both folders, and "$@" is the editor with its arguments. exec replaces
    // the shell by the editor, so the exit code and the streams that QProcess sees are the
    // editor's own.
    process.start(QStringLiteral("unshare"),
                  QStringList{QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("mount --bind \"$1\" \"$2\" && shift 2 && exec "
                                             "\"$@\""),
                              QStringLiteral("sh"), in, view, EDITOR, QStringLiteral("render")} +
                      arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    return finish(process);
  };

  // The second output does not exist yet, so it cannot be compared with the input by itself; the
  // existing folder above it has to be recognised as the input. Neither path shares any text with
  // the input's path below the test folder.
  for (const QString& output : {view, QDir(view).filePath(QStringLiteral("novos"))}) {
    SCOPED_TRACE(output.toStdString());
    // --no-skip is given so that skipping existing files cannot be what protects the sources here.
    const ProgramRun refused = run_through_view(libx264_run_into(output, true) + QStringList{in});
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.exit_code, 2) << refused.out.toStdString() << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("a pasta de saída fica dentro da entrada")))
        << refused.err.toStdString();
    EXPECT_EQ(checksums_below(in), sources);
  }

  // The sources are named through `in` and the output through `view`, so the destination
  // view/a.mp4 and the source in/a.mp4 are the same file under two names. The result must match
  // the case where both were named alike: a_editado.mp4 and a_2.mp4 beside untouched sources.
  const ProgramRun picked = run_through_view(libx264_run_into(view, true) + QStringList{mp4, mov});
  ASSERT_TRUE(picked.finished);
  EXPECT_EQ(picked.exit_code, 0) << picked.out.toStdString() << picked.err.toStdString();
  EXPECT_EQ(fixtures::checksum(mp4), sources.at(QStringLiteral("a.mp4")));
  EXPECT_EQ(fixtures::checksum(mov), sources.at(QStringLiteral("a.mov")));
  EXPECT_EQ(files_below(in),
            (QSet<QString>{u"a.mp4"_s, u"a.mov"_s, u"a_2.mp4"_s, u"a_editado.mp4"_s}));
  EXPECT_NEAR(fixtures::media_facts(QDir(in).filePath(u"a_editado.mp4"_s)).duration, 0.4, 0.12);
  EXPECT_NEAR(fixtures::media_facts(QDir(in).filePath(u"a_2.mp4"_s)).duration, 0.6, 0.12);
}
#endif

// Output folder = input folder with only a.mov picked: a.mp4 beside it is the user's video, left
// out of the list, and a.mov's natural destination. It is never replaced, with --no-skip or
// without, and is no reason to skip a.mov; the render gets the twin name, which later runs
// recognise as a.mov's own output: skipped, and rendered again in place with --no-skip.
TEST_F(RenderCommandTest, AnUnlistedVideoBesideAPickedOneIsNeverReplaced) {
  const QString in = folder(QStringLiteral("in"));
  const QString mov = clip(QStringLiteral("in/a.mov"), 0.6, 10);
  clip(QStringLiteral("in/a.mp4"), 0.4, 10);
  clip(QStringLiteral("in/p/b.mov"), 0.4, 10);
  clip(QStringLiteral("in/p/b.mp4"), 0.4, 10);
  const QString twin = QDir(in).filePath(QStringLiteral("a_2.mp4"));
  // The picked files lie in `in` and in `in/p`, and the subfolder p is kept in the output, so the
  // same rule of twin names has to work one level down.
  const QString sub_twin = QDir(in).filePath(QStringLiteral("p/b_2.mp4"));
  // Taken before the first run, so it holds just the user's four videos. Each later run is
  // measured against this state.
  const std::map<QString, QByteArray> users = checksums_below(in);
  const auto run_over = [&](bool no_skip) {
    const QStringList arguments = libx264_run_into(in, no_skip);
    const ProgramRun result = run(arguments + QStringList{mov, QDir(in).filePath(u"p/b.mov"_s)});
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0) << result.out.toStdString() << result.err.toStdString();
    // The user's files as they were, and nothing but the two renders beside them.
    std::map<QString, QByteArray> now = checksums_below(in);
    // erase() returns how many entries it removed, so 1 proves that the render exists. With both
    // renders taken out, the rest must equal the user's files, which also rules out a third name
    // such as a_3.mp4.
    EXPECT_EQ(now.erase(QStringLiteral("a_2.mp4")), 1u);
    EXPECT_EQ(now.erase(QStringLiteral("p/b_2.mp4")), 1u);
    EXPECT_EQ(now, users);
    return result;
  };

  const ProgramRun first = run_over(true);
  EXPECT_TRUE(first.out.contains(QStringLiteral("Fim: 2 ok, 0 erro"))) << first.out.toStdString();
  // The render of a.mov (0.6 s), not a copy of a.mp4 (0.4 s).
  const fixtures::MediaFacts facts = fixtures::media_facts(twin);
  EXPECT_EQ(facts.width, FRAME_W);
  EXPECT_EQ(facts.height, FRAME_H);
  EXPECT_NEAR(facts.duration, 0.6, 0.12);
  EXPECT_NEAR(fixtures::media_facts(sub_twin).duration, 0.4, 0.12);
  const QByteArray twin_sum = fixtures::checksum(twin);

  const ProgramRun second = run_over(false);
  EXPECT_TRUE(
      second.out.contains(QStringLiteral("2 arquivo(s) já existem na saída e foram pulados.")))
      << second.out.toStdString();
  // The skipped twin is byte for byte the one from the first run, so it was not rendered again in
  // silence.
  EXPECT_EQ(fixtures::checksum(twin), twin_sum);

  // Our own outputs are replaced: the twin again, never a third name.
  QFile::remove(sub_twin);
  {
    QFile stale(sub_twin);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("saída antiga");
  }
  // The mark, and not the name alone, is what makes a file count as the program's own output. With
  // it the hand-made p/b_2.mp4 stands for an earlier render of b.mov that --no-skip may replace.
  ASSERT_TRUE(_mark_rendered_from(sub_twin, QStringLiteral("b.mov")));
  const ProgramRun third = run_over(true);
  EXPECT_TRUE(third.out.contains(QStringLiteral("Reeditando 2 vídeo(s) já processado(s).")))
      << third.out.toStdString();
  EXPECT_TRUE(third.out.contains(QStringLiteral("Fim: 2 ok, 0 erro"))) << third.out.toStdString();
  EXPECT_NEAR(fixtures::media_facts(sub_twin).duration, 0.4, 0.12);
}

// Reads the parent's number from /proc and returns 0 when the process is gone, which can happen at
// any moment while the list of processes is being walked.
pid_t parent_of(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) {
    return 0;
  }
  const QByteArray text = stat.readAll();
  // The line looks like "123 (ffmpeg) S 45 ...". The name in brackets may itself contain spaces or
  // brackets, so the text is cut after the last closing one. Skipping the bracket and the space
  // leaves "S 45 ...", where field 0 is the state and field 1 the parent, here 45.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 1 ? static_cast<pid_t>(fields[1].toInt()) : 0;
}

// The ffmpeg children of `parent`.
QList<pid_t> ffmpeg_children(pid_t parent) {
  // Only direct children are found. Entries of /proc whose names are not numbers are no processes
  // and are passed over, and a process that ends between two reads simply does not match.
  QList<pid_t> found;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
    if (!number || parent_of(pid) != parent) {
      continue;
    }
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "ffmpeg") {
      found.append(pid);
    }
  }
  return found;
}

// Gone, or a zombie that only waits for whoever adopted it to reap it.
bool ended(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) {
    return true;
  }
  const QByteArray text = stat.readAll();
  // The state letter is the first character after the name in brackets, found as in parent_of(); Z
  // marks a zombie. Treating one as ended matters here because the killed program can no longer
  // reap its children, and whoever adopts them may take a while.
  return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// kill -9 of the program ends its ffmpeg children too. Its temporary file stays behind, and the
// next run over the same output removes it and renders that video; a temporary file that a live
// render of another instance is writing is never touched.
TEST_F(RenderCommandTest, KilledProgramTakesItsFfmpegAlongAndTheNextRunCleansUp) {
  clip(QStringLiteral("in/p/longo.mp4"), 20.0, 30);
  frame();
  const QString out = path(QStringLiteral("out"));
  const QStringList arguments{QStringLiteral("--output"),     out,
                              QStringLiteral("--frame"),      path(QStringLiteral("frame.png")),
                              QStringLiteral("--encoder"),    QStringLiteral("libx264"),
                              QStringLiteral("--speed"),      QStringLiteral("slow"),
                              QStringLiteral("--ffmpeg-dir"), ffmpeg_dir(),
                              path(QStringLiteral("in"))};
  QProcess victim;
  start(victim, arguments, environment());
  const pid_t program = static_cast<pid_t>(victim.processId());
  QList<pid_t> children;
  // Both conditions are needed: the child's number, to follow it after the kill, and the temporary
  // file, which must exist so that there is something to clean up later. The children are stored
  // on each attempt, so the list is the one from the successful attempt.
  ASSERT_TRUE(wait_until([&] {
    children = ffmpeg_children(program);
    const QSet<QString> files = files_below(out);
    return !children.isEmpty() && std::any_of(files.begin(), files.end(), [](const QString& f) {
      return f.contains(QStringLiteral(".part-")) && f.endsWith(QStringLiteral(".mp4"));
    });
  })) << files_below(out).values().join(QLatin1Char(' ')).toStdString();
  ::kill(program, SIGKILL);
  victim.waitForFinished(30000);
  // SIGKILL cannot be caught, so no code of the program runs after it. That ffmpeg still ends must
  // have been arranged before, when the child was started.
  for (const pid_t child : children) {
    EXPECT_TRUE(wait_until([child] { return ended(child); }, 10000)) << "ffmpeg " << child;
  }
  // Collects the names now, before another run adds its own temporary files. Lock files contain
  // .part- too, so they are on this list as well and must also be gone after the next run.
  QStringList stale;
  for (const QString& name : files_below(out)) {
    if (name.contains(QStringLiteral(".part-"))) {
      stale.append(name);
    }
  }
  ASSERT_FALSE(stale.isEmpty()) << "the crash leaves its temporary file";

  // Another instance renders the same destination meanwhile: its temporary file and lock must
  // survive the next run's clean-up. Its ffmpeg is a fake whose render writes its temporary
  // file and then reports advancing progress every second until it is killed: it stays live,
  // and however long the next run takes on a busy machine it is never ended as stalled. The
  // composing of the frame's still (the one run with -frames:v) is left to the real one.
  const QString tools = folder(QStringLiteral("slow-tools"));
  // Named in the progress loop's command line, so that the test finds the loop by this path.
  const QString slow_ffmpeg = QDir(tools).filePath(QStringLiteral("ffmpeg"));
  // Each pass adds 1,000,000 microseconds and then sleeps for a second, so the reported position
  // moves on by one second of video per second. The path after the script becomes $0, which the
  // script does not use; it only makes the process recognisable.
  const QStringList progress_loop{
      QStringLiteral("-c"),
      QStringLiteral("us=0; while :; do us=$((us + 1000000)); echo out_time_us=$us; "
                     "echo progress=continue; sleep 1; done"),
      slow_ffmpeg};
  // install() returns the path it wrote. Comparing it with slow_ffmpeg makes sure that the name
  // placed in the loop's command line is also the name of the installed program.
  ASSERT_EQ(fixtures::FakeTool()
                .when({QStringLiteral("-version")})
                .exec(fixtures::system_ffmpeg())
                .when({QStringLiteral("-frames:v")})
                .exec(fixtures::system_ffmpeg())
                .otherwise()
                .fill(QStringLiteral("{out}"), 4096)
                .exec(QStringLiteral("/bin/sh"), progress_loop)
                .install(tools, QStringLiteral("ffmpeg")),
            slow_ffmpeg);
  fixtures::FakeTool().exec(fixtures::system_ffprobe()).install(tools, QStringLiteral("ffprobe"));
  QStringList live_arguments = arguments;
  live_arguments[live_arguments.indexOf(ffmpeg_dir())] = tools;
  QProcess live;
  start(live, live_arguments, environment());
  QString live_partial;
  ASSERT_TRUE(wait_until([&] {
    for (const QString& name : files_below(out)) {
      // The live render's file is told from the leftovers by not being on the stale list. A size
      // of exactly 4096 means that the fake has finished writing it and has reached its progress
      // loop.
      if (name.contains(QStringLiteral(".part-")) && name.endsWith(QStringLiteral(".mp4")) &&
          !stale.contains(name) && QFileInfo(QDir(out).filePath(name)).size() == 4096) {
        live_partial = name;
        return true;
      }
    }
    return false;
  }));

  // Runs with the real ffmpeg while the other instance is still busy with the same destination.
  // The two kinds of temporary files now lie side by side, and only those whose writer is dead may
  // be removed.
  const ProgramRun next = run(arguments);
  ASSERT_TRUE(next.finished);
  EXPECT_EQ(next.exit_code, 0) << next.out.toStdString() << next.err.toStdString();
  const QSet<QString> left = files_below(out);
  for (const QString& name : stale) {
    EXPECT_FALSE(left.contains(name)) << name.toStdString();
  }
  EXPECT_TRUE(left.contains(live_partial)) << "the live render's temporary file is kept";
  EXPECT_TRUE(left.contains(live_partial + QStringLiteral(".lock")));
  EXPECT_TRUE(left.contains(QStringLiteral("p/longo.mp4")));
  // The full 20 seconds show that the video was rendered from the beginning, and that the
  // truncated leftover was not just given the final name.
  EXPECT_NEAR(fixtures::media_facts(QDir(out).filePath(u"p/longo.mp4"_s)).duration, 20.0, 0.2);

  ::kill(static_cast<pid_t>(live.processId()), SIGTERM);
  live.waitForFinished(30000);
  // The loop has no end of its own, so it is gone only if the program stopped its child when it
  // received SIGTERM. Waiting for this also keeps the loop from outliving the test.
  EXPECT_TRUE(wait_until([&] { return fixtures::count_processes(slow_ffmpeg) == 0; }, 10000));
}

// Videos whose names are not UTF-8 cannot be opened through any path the program holds: the log
// says how many were left out instead of dropping them silently.
TEST_F(RenderCommandTest, VideosWithNamesOutsideUtf8AreCountedInTheLog) {
  clip(QStringLiteral("in/a.mp4"));
  // The byte 0xff does not occur in valid UTF-8, so a QString cannot carry this name to the file
  // system and back. It is therefore put together as raw bytes.
  const QByteArray bad = QFile::encodeName(path(QStringLiteral("in"))) + "/b\xff.mp4";
  // QFile::copy takes its names as QString, so the copy is made under an ordinary name first. The
  // C function rename, which takes bytes, then gives it the unreadable one.
  ASSERT_TRUE(QFile::copy(path(QStringLiteral("in/a.mp4")), path(QStringLiteral("in/tmp.mp4"))));
  ASSERT_EQ(
      ::rename(QFile::encodeName(path(QStringLiteral("in/tmp.mp4"))).constData(), bad.constData()),
      0);
  const ProgramRun result = run(
      {QStringLiteral("--output"), path(QStringLiteral("out")), QStringLiteral("--frame"), frame(),
       QStringLiteral("--encoder"), QStringLiteral("libx264"), QStringLiteral("--ffmpeg-dir"),
       ffmpeg_dir(), QStringLiteral("--dry-run"), path(QStringLiteral("in"))});
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
  EXPECT_EQ(result.out_lines().size(), 1) << "one command, for a.mp4";
  EXPECT_TRUE(result.err.contains(
      QStringLiteral("1 arquivo(s) de vídeo com nome ilegível (fora do UTF-8) ficaram de fora; "
                     "renomeie-os para incluí-los.")))
      << result.err.toStdString();
}

// presets.json as a FIFO blocked the command for good, deaf to SIGTERM.
TEST_F(RenderCommandTest, APresetsFileThatCannotBeReadIsNamedWithTheReason) {
  clip(QStringLiteral("in/a.mp4"));
  ASSERT_TRUE(QDir().mkpath(config_.path()));
  // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here. The
  // program has to look at the kind of file before opening it; if it did not, the run would last
  // until finish() gives up and the check below would fail.
  ASSERT_EQ(
      ::mkfifo(QFile::encodeName(config_.file(QStringLiteral("presets.json"))).constData(), 0644),
      0);
  const ProgramRun result = run(
      {QStringLiteral("--output"), path(QStringLiteral("out")), QStringLiteral("--frame"), frame(),
       QStringLiteral("--preset-name"), QStringLiteral("Cliente"), path(QStringLiteral("in"))});
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err.toStdString(),
            QStringLiteral("--preset-name: não consegui ler os presets em %1: não é um arquivo "
                           "comum.\n")
                .arg(config_.file(QStringLiteral("presets.json")))
                .toStdString());
}
#endif

// The preset is written by the same code the settings use and read back by the child, so the test
// covers the file format in both directions. No --frame is given: frame, rectangle, mark and speed
// all have to come from the preset.
TEST_F(RenderCommandTest, PresetSavedByTheSettingsCodeKeepsItsRectangleAndExplicitOptionsWin) {
  const QString a = clip(QStringLiteral("in/a.mp4"));
  frame();
  AppSettings look;
  look.template_path = path(QStringLiteral("frame.png"));
  look.video_x = 30;
  look.video_y = 40;
  look.video_w = 120;
  look.video_h = 200;
  look.wm_enabled = true;
  look.wm_kind = QStringLiteral("text");
  look.wm_text = QStringLiteral("cliente á");
  look.wm_manual = true;
  look.wm_manual_x = 0.25;
  look.wm_manual_y = 0.75;
  look.crf = 21;
  look.preset = QStringLiteral("veryfast");
  look.workers = 4;  // not part of a preset
  save_preset(QStringLiteral("Cliente A"), look);
  ASSERT_TRUE(QFileInfo::exists(PRESETS_FILE()));

  const QString out = path(QStringLiteral("out"));
  // The preset holds a CRF of 21 and the command line says 18, so 18 must appear in the command.
  // The speed is not given here, so the preset's veryfast stays in force.
  const ProgramRun result =
      run({QStringLiteral("--output"), out, QStringLiteral("--preset-name"),
           QStringLiteral("Cliente A"), QStringLiteral("--crf"), QStringLiteral("18"),
           QStringLiteral("--encoder"), QStringLiteral("libx264"), QStringLiteral("--ffmpeg-dir"),
           ffmpeg_dir(), QStringLiteral("--dry-run"), a});
  ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();

  // Starts from the detected values because canvas and path are the same, then replaces the
  // rectangle by the saved one. If the program detected the window again, it would print 10, 20,
  // 160, 280 instead of 30, 40, 120, 200.
  FrameConfig frame = detected_frame();
  frame.x = 30;
  frame.y = 40;
  frame.w = 120;
  frame.h = 200;
  WatermarkConfig wm;
  wm.enabled = true;
  wm.image = render_text_png(QStringLiteral("cliente á"));
  // The look above does not set an opacity, so this is the settings' default travelling through
  // the preset.
  wm.opacity = 0.6;
  wm.manual = true;
  wm.manual_x = 0.25;
  wm.manual_y = 0.75;
  EncodeConfig encode;
  encode.crf = 18;
  encode.preset = QStringLiteral("veryfast");
  encode.encoder = QStringLiteral("libx264");
  EXPECT_EQ(result.out_lines(),
            QStringList{expected_command(a, out + QStringLiteral("/a.mp4"), frame, wm, encode)});
  // A saved rectangle makes detection unnecessary, and the log must not claim that it took place.
  EXPECT_FALSE(result.err.contains(QStringLiteral("janela detectada")));
}

TEST_F(RenderCommandTest, HelpIsPortugueseAndListsEveryOption) {
  const ProgramRun result = run({QStringLiteral("--help")});
  EXPECT_EQ(result.exit_code, 0);
  // "--watermark " ends in a space on purpose: without it the text would also be found inside
  // --watermark-text, and a missing --watermark would go unnoticed.
  for (const char* option :
       {"--output",        "--run-folder",  "--no-skip",    "--frame",      "--window",
        "--cut-window",    "--library",     "--field",      "--watermark ", "--watermark-text",
        "--wm-position",   "--wm-at",       "--wm-opacity", "--wm-scale",   "--wm-rotation",
        "--wm-over-frame", "--preset-name", "--crf",        "--speed",      "--encoder",
        "--workers",       "--ffmpeg-dir",  "--dry-run",    "--shard",      "--json",
        "--help"}) {
    EXPECT_TRUE(result.out.contains(QLatin1String(option))) << option;
  }
  EXPECT_TRUE(result.out.startsWith(QStringLiteral("Uso: cadrilumen-editor render")));
}

TEST(ParseRenderOptions, BothValueFormsRepeatedFieldsAndInputsAfterDoubleDash) {
  // The field text is split at its first equals sign only, so nome=a=b gives the name nome and the
  // value a=b. A lone hyphen is accepted as a value. After the double hyphen everything is an
  // input, so --json is a path there and the option of that name stays off.
  const RenderOptions options = parse_render_options(
      {QStringLiteral("--output=/o"), QStringLiteral("--field"), QStringLiteral("nome=a=b"),
       QStringLiteral("--field=arroba=@x"), QStringLiteral("--wm-at"), QStringLiteral("0.25,1"),
       QStringLiteral("--watermark-text"), QStringLiteral("-"), QStringLiteral("--"),
       QStringLiteral("--json")});
  EXPECT_EQ(options.output, QStringLiteral("/o"));
  ASSERT_EQ(options.fields.size(), 2U);
  EXPECT_EQ(options.fields[0], std::make_pair(QStringLiteral("nome"), QStringLiteral("a=b")));
  EXPECT_EQ(options.fields[1], std::make_pair(QStringLiteral("arroba"), QStringLiteral("@x")));
  EXPECT_EQ(options.wm_at, std::make_pair(0.25, 1.0));
  EXPECT_EQ(options.watermark_text, QStringLiteral("-"));
  EXPECT_EQ(options.inputs, QStringList{QStringLiteral("--json")});
  EXPECT_FALSE(options.json);
}

TEST(ParseRenderOptions, UnreadableOrConflictingValuesNameTheOption) {
  // Most of these lists have neither output nor input, so a bad value has to be reported while the
  // options are read. Checking for missing inputs first would replace the expected message. In the
  // last case only the part after the slash, 1,000, is quoted, since that is the number that could
  // not be read.
  const std::pair<QStringList, const char*> cases[] = {
      {{QStringLiteral("--json=1")}, "--json: esta opção não recebe valor"},
      {{QStringLiteral("--wm-at"), QStringLiteral("0.5")},
       "--wm-at: esperado FX,FY, frações de 0 a 1 da moldura (como 0.5,0.92), não “0.5”"},
      {{QStringLiteral("--wm-rotation"), QStringLiteral("nan")},
       "--wm-rotation: esperado um número com ponto decimal (como 0.5), não “nan”"},
      {{QStringLiteral("--window"), QStringLiteral("0,0,10,100")},
       "--window: esperado X e Y a partir de 0 e largura e altura de pelo menos 40, não "
       "“0,0,10,100”"},
      {{QStringLiteral("--frame"), QStringLiteral("a.png"), QStringLiteral("--library"),
        QStringLiteral("social")},
       "--frame e --library não podem ser usadas juntas: escolha uma delas"},
      {{QStringLiteral("--output"), QStringLiteral("/o")},
       "falta a entrada: uma ou mais pastas ou vídeos depois das opções"},
      // A comma is never a thousands separator: 1,000 is one in Brazil, not a thousand.
      {{QStringLiteral("--wm-scale"), QStringLiteral("1,000")},
       "--wm-scale: esperado um número com ponto decimal (como 0.5), não “1,000”"},
      {{QStringLiteral("--crf"), QStringLiteral("2,000")},
       "--crf: esperado um número inteiro de 14 a 32, não “2,000”"},
      {{QStringLiteral("--shard"), QStringLiteral("1/1,000")},
       "--shard: esperado K/N com 1 ≤ K ≤ N (como 1/4), não “1,000”"},
  };
  for (const auto& [arguments, message] : cases) {
    try {
      parse_render_options(arguments);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test through GoogleTest.
      ADD_FAILURE() << message;
    } catch (const UsageError& error) {
      EXPECT_EQ(error.message().toStdString(), message);
    }
  }
}

TEST(ShellQuote, LeavesSafeWordsAndQuotesTheRest) {
  EXPECT_EQ(shell_quote(QStringLiteral("/a/b-c_d.mp4")), QStringLiteral("/a/b-c_d.mp4"));
  EXPECT_EQ(shell_quote(QStringLiteral("a b")), QStringLiteral("'a b'"));
  // Nothing can be escaped inside single quotes in a shell, so the quoted part is closed, an
  // escaped apostrophe is added and a new quoted part is opened: 'it' then \' then 's'.
  EXPECT_EQ(shell_quote(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
  // Without the quotes an empty argument would vanish from the line, and the arguments after it
  // would move up one place.
  EXPECT_EQ(shell_quote(QString()), QStringLiteral("''"));
  // Unquoted, the shell would read [v] as a pattern and could replace it by the name of a file
  // called v. Such labels are common in ffmpeg filter commands.
  EXPECT_EQ(shell_quote(QStringLiteral("[v]")), QStringLiteral("'[v]'"));
}

#if defined(Q_OS_LINUX)
// Standard error of this process, written into a file until text() is read.
class CapturedStderr {
 public:
  CapturedStderr() {
    EXPECT_TRUE(file_.open());
    // Anything still buffered belongs to the old destination, so it is written out before the
    // descriptor changes.
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    // Replacing descriptor 2 itself catches all three routes used here: direct write() calls,
    // stdio's stderr and Qt's message handler. The old destination stays reachable through saved_.
    EXPECT_GE(dup2(file_.handle(), STDERR_FILENO), 0);
  }
  // A failed check may leave the scope before text() is called; the destructor then still gives
  // the process its standard error back.
  ~CapturedStderr() { release(); }
  // Two objects holding the same saved descriptor would restore and close it twice, so copying is
  // ruled out.
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  // Ends the capture first, which also flushes the last lines into the file. The file is then
  // opened anew by name, because the descriptor made by dup2 shares its position with file_, which
  // now stands at the end.
  QString text() {
    release();
    QFile written(file_.fileName());
    return written.open(QIODevice::ReadOnly) ? QString::fromUtf8(written.readAll()) : QString();
  }

 private:
  // The order matters: flush while descriptor 2 still leads to the file, then restore it, then
  // close the spare copy. Setting saved_ to -1 makes a second call do nothing, as happens when the
  // destructor runs after text().
  void release() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
  }

  QTemporaryFile file_;
  int saved_ = -1;
};

// What libpng and Qt write while a broken picture is decoded: libpng straight to standard error,
// Qt through the message handler.
void library_noise() {
  // The three lines take three different routes to the console: a direct write to the descriptor,
  // the buffered stderr of the C library, and Qt's handler. Silencing just one or two of them
  // would let the rest through. The size minus 1 leaves out the terminating zero.
  const char line[] = "libpng error: Read Error\n";
  EXPECT_EQ(write(STDERR_FILENO, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
  std::fputs("libpng warning: iCCP: known incorrect sRGB profile\n", stderr);
  qWarning("QFont::fromString: invalid description");
}

// Any failure while the run is planned, thrown with standard error silenced for the pictures or
// not, ends with its one line on the console and its status, never silently; standard error is
// the console again afterwards. Qt's critical messages reach the console while pictures decode;
// libpng's lines and Qt's notes never do.
TEST(PlanningFailures, EveryFailureEndsWithItsLineOnTheConsoleAndItsStatus) {
  // The handler belongs to the whole process, so the earlier one is kept and put back at the end
  // of the test; otherwise later tests would write their Qt messages through this one.
  const QtMessageHandler previous = qInstallMessageHandler(_console_messages);
  const QString unexpected = QStringLiteral("erro inesperado ao preparar a renderização");
  // Turns an action into a plan that makes the usual library noise with standard error silenced
  // and then runs the action there. `then` is captured by value because the returned function is
  // called long after the argument has gone.
  const auto decoding = [](const std::function<void()>& then) {
    return [then] {
      _without_library_lines([then] {
        library_noise();
        then();
      });
    };
  };
  // An empty status means that planning succeeded and the run may go on; a number is the exit code
  // to end with. `err` is all that may appear on the console, so an empty one demands silence.
  struct Case {
    const char* name;
    std::function<void()> plan;
    std::optional<int> status;
    QString err;
  };
  // Only a UsageError ends with 2; the other failures end with 1. In the nested case the inner
  // call finishes first, and noise made after it must still be swallowed, so the inner call may
  // not restore the console that the outer one silenced. The last case shows that a critical Qt
  // message is printed before the line for the failure that follows it.
  const std::vector<Case> cases{
      {"planned", [] {}, std::nullopt, {}},
      {"pictures decoded", decoding([] {}), std::nullopt, {}},
      {"nested decoding: silent until the outer call ends",
       decoding([] {
         _without_library_lines(library_noise);
         library_noise();
       }),
       std::nullopt,
       {}},
      {"bad usage", [] { throw UsageError(QStringLiteral("--frame: arquivo não encontrado: x")); },
       2, QStringLiteral("--frame: arquivo não encontrado: x\n")},
      {"bad usage found while pictures decode",
       decoding([] { throw UsageError(QStringLiteral("--watermark: ruim")); }), 2,
       QStringLiteral("--watermark: ruim\n")},
      {"no ffmpeg", [] { throw FFmpegNotFound(QStringLiteral("ffmpeg não encontrado.")); }, 1,
       QStringLiteral("ffmpeg não encontrado.\n")},
      {"another error of ours, while pictures decode", decoding([] {
         throw RunInputError(RunInputError::Kind::FrameUnreadable,
                             QStringLiteral("a moldura não pôde ser analisada"));
       }),
       1, QStringLiteral("a moldura não pôde ser analisada\n")},
      {"an error of ours without a text",
       [] { throw RunInputError(RunInputError::Kind::NothingToDo); }, 1, unexpected + u".\n"_s},
      {"the filter's error", [] { throw FilterError(); }, 1,
       QString::fromUtf8(FilterError().what()) + QLatin1Char('\n')},
      {"a library's exception, while pictures decode",
       decoding([] { throw std::runtime_error("[json.exception.type_error.302] type must be"); }),
       1, unexpected + QStringLiteral(": [json.exception.type_error.302] type must be\n")},
      {"out of memory", [] { throw std::bad_alloc(); }, 1,
       QStringLiteral("memória insuficiente para preparar a renderização.\n")},
      {"anything else", [] { throw 42; }, 1, unexpected + u".\n"_s},
      {"a critical Qt message while pictures decode", decoding([] {
         qCritical("QImage: out of memory, returning null image");
         throw std::runtime_error("falhou");
       }),
       1,
       QStringLiteral("QImage: out of memory, returning null image\n") + unexpected +
           QStringLiteral(": falhou\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedStderr console;
    const std::optional<int> status = _plan_reporting_failures(c.plan);
    // Written after the plan has ended, this line must arrive in the capture. It proves that
    // standard error works again after a silenced plan that returned or threw, and its place at
    // the end shows that the failure was reported before it.
    std::fputs("depois\n", stderr);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(console.text().toStdString(), (c.err + QStringLiteral("depois\n")).toStdString());
  }
  // Reached for all outcomes above, because the checks in the loop are EXPECT and do not leave the
  // test early.
  qInstallMessageHandler(previous);
}

// Qt ends the program after a fatal message; the message reaches the console first.
TEST(PlanningFailuresDeathTest, AFatalQtMessageWhilePicturesDecodeReachesTheConsole) {
  // In this style GoogleTest starts the test program afresh for the statement instead of
  // continuing in a bare fork, which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so the handler it installs does not reach the other
  // tests and need not be restored. The second argument is matched against what the child wrote to
  // standard error before it died, so dying in silence is a failure too.
  EXPECT_DEATH(
      {
        qInstallMessageHandler(_console_messages);
        _without_library_lines([] { qFatal("falha fatal ao decodificar a moldura"); });
      },
      "falha fatal ao decodificar a moldura");
}
#endif

}  // namespace
