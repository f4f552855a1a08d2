/*
 * Runs the built editor as a child process and compares its output and exit code in `--check` mode
 * and in window mode. Each of these tests picks a PATH and whether there is a display, turns them
 * into an environment, passes it to `run()` and compares the result with text built by
 * `passing_report()` or `no_display()`. The packaged copy of the program is made once and shared
 * by the suite, while the folders for tools and settings belong to a single test. The argument
 * lookup at the end is called directly, without a process.
 */
#include "selfcheck.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

using namespace cadrilumen;

namespace {

const QString EDITOR = QStringLiteral(CL_EDITOR_BINARY);
// The report is compared as text, so the path is normalised first: `..` parts and a trailing slash
// would otherwise make equal folders differ.
const QString SOURCE_TOP = QDir::cleanPath(QStringLiteral(CL_TEST_SOURCE_DIR));

// An exit code of -1 covers both a program that was stopped and one that crashed; `finished` tells
// the two apart.
struct ProgramRun {
  bool finished = false;
  int exit_code = -1;
  QString out;
  QString err;
};

// The report of a run in which every check passes; `ffmpeg_lines` are the lines of the ffmpeg
// check.
QString passing_report(const QString& kind, const QString& folder,
                       const QStringList& ffmpeg_lines) {
  // The order of the lines is part of what the tests check. Empty strings become blank lines, and
  // since `join` puts newlines only between lines, the last one is added by hand.
  QStringList lines{QStringLiteral("CadriLumen Editor — autoteste ") + kind,
                    QStringLiteral("  pasta: ") + fixtures::native(folder),
                    QString(),
                    QStringLiteral("  [OK] Qt Widgets carrega"),
                    QStringLiteral("  [OK] tema do Qt (Fusion e estilo escuro) carrega"),
                    QStringLiteral("  [OK] imagens e fontes do Qt (QtGui)")};
  // The ffmpeg check takes one line when it only warns and two when it finds the tool: the status,
  // then the path.
  lines << ffmpeg_lines << QStringLiteral("  [OK] filter_complex é montado");
  lines << QStringLiteral("  [OK] janela do Qt abre e fecha") << QString()
        << QStringLiteral("autoteste OK");
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// A warning leaves the rest of the report as in a passing run, including the final `autoteste OK`,
// so this goes into `passing_report()` as its only ffmpeg line.
const QString NOT_FOUND_WARNING =
    QStringLiteral("  [AVISO] ffmpeg não encontrado — o app vai pedir a instalação");

#if !defined(Q_OS_WIN)
// What the window mode says on standard error when `problem` keeps it from opening.
QString no_display(const QString& problem) {
  return QStringLiteral(
             "Nenhuma tela encontrada: %1.\n"
             "\n"
             "Abra o programa numa sessão gráfica. Sem tela, --check confere a instalação, render "
             "renderiza pela linha de comando e QT_QPA_PLATFORM=offscreen abre a janela fora da "
             "tela.\n")
      .arg(problem);
}
// This is the reason given when all three variables are empty, so it fits only runs whose
// environment was made with `offscreen` false and no display variable added.
const QString NO_DISPLAY = no_display(QStringLiteral(
    "nenhuma tela disponível: DISPLAY, WAYLAND_DISPLAY e QT_QPA_PLATFORM estão vazios"));
#endif

class SelfCheckTest : public ::testing::Test {
 protected:
  // A packaged install: the executable (with its Qt plugins on Windows) in a folder outside the
  // build tree.
  static void SetUpTestSuite() {
    // The temporary folder has to exist before the copy, which is made inside it.
    package_ = std::make_unique<QTemporaryDir>();
    packaged_ = fixtures::copy_program(EDITOR, package_->path());
  }
  // Resetting the pointer deletes the folder when the suite ends instead of leaving it to the
  // destruction of static objects.
  static void TearDownTestSuite() { package_.reset(); }

  void SetUp() override {
    // The package outlives each test, and one test puts ffmpeg in its `bin`. Clearing it first
    // keeps the tests independent of their order: a leftover tool would turn the expected "not
    // found" warning into a find.
    QDir(package_->filePath(QStringLiteral("bin"))).removeRecursively();
    // An existing but empty folder used as PATH, so the search there finds no ffmpeg.
    empty_path_ = folder(QStringLiteral("vazio"));
  }

  QString folder(const QString& name) const {
    const QString path = dir_.filePath(name);
    QDir().mkpath(path);
    return path;
  }
  // A folder with fake ffmpeg and ffprobe; returns the ffmpeg path.
  QString tools_in(const QString& path) const {
    fixtures::fake_tool(path, QStringLiteral("ffprobe"), {});
    return fixtures::fake_tool(path, QStringLiteral("ffmpeg"),
                               QStringLiteral("ffmpeg version t\n"));
  }
  // Only what the program needs: no display, unless `offscreen`, and the given PATH.
  QProcessEnvironment environment(const QString& path, bool offscreen = true) const {
    return fixtures::bare_environment(path, dir_.path(), offscreen);
  }
  // Stops the program if it outlasts `wait_ms`. `finished` is also false when the program could
  // not be started, so tests check it before trusting the exit code.
  static ProgramRun run(const QString& program, const QStringList& arguments,
                        const QProcessEnvironment& env, int wait_ms = 60000) {
    QProcess process;
    process.setProcessEnvironment(env);
    // With the null device as input, the child reads end of file instead of waiting on the console
    // of whoever runs the tests.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    ProgramRun result;
    result.finished = process.waitForFinished(wait_ms);
    if (!result.finished) {
      process.kill();
      // Waits without a limit for the killed process to end, so that it is gone before `process`
      // is destroyed and its output can be read below.
      process.waitForFinished(-1);
    } else {
      // After a crash `exitCode()` means nothing, so -1 takes its place and cannot pass for an
      // expected 0 or 1.
      result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // Output is collected after a kill too; the event loop test relies on it to check that nothing
    // was printed.
    result.out = fixtures::console_text(process.readAllStandardOutput());
    result.err = fixtures::console_text(process.readAllStandardError());
    return result;
  }

  static std::unique_ptr<QTemporaryDir> package_;
  static QString packaged_;
  QTemporaryDir dir_;
  QString empty_path_;
};

std::unique_ptr<QTemporaryDir> SelfCheckTest::package_;
QString SelfCheckTest::packaged_;

TEST_F(SelfCheckTest, DevelopmentTreeReportsTheSourceTopAndFfmpegFromPath) {
  const QString system = folder(QStringLiteral("sistema"));
  const QString ffmpeg = tools_in(system);
  const ProgramRun result = run(EDITOR, {QStringLiteral("--check")}, environment(system));
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.out, passing_report(QStringLiteral("(código)"), SOURCE_TOP,
                                       {QStringLiteral("  [OK] ffmpeg encontrado (do sistema)"),
                                        QStringLiteral("         ") + fixtures::native(ffmpeg)}));
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(SelfCheckTest, PackagedInstallPrefersFfmpegBesideTheProgram) {
  const QString bin = package_->filePath(QStringLiteral("bin"));
  const QString ffmpeg = tools_in(bin);
  const QString system = folder(QStringLiteral("sistema"));
  // The second pair of tools is a decoy on PATH. Choosing it would change both the `(embarcado)`
  // label and the path in the report.
  tools_in(system);
  const ProgramRun result = run(packaged_, {QStringLiteral("--check")}, environment(system));
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.out, passing_report(QStringLiteral("(empacotado)"), package_->path(),
                                       {QStringLiteral("  [OK] ffmpeg encontrado (embarcado)"),
                                        QStringLiteral("         ") + fixtures::native(ffmpeg)}));
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(SelfCheckTest, NoFfmpegAnywhereIsOnlyAWarning) {
  const ProgramRun result = run(packaged_, {QStringLiteral("--check")}, environment(empty_path_));
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.out,
            passing_report(QStringLiteral("(empacotado)"), package_->path(), {NOT_FOUND_WARNING}));
  EXPECT_EQ(result.exit_code, 0);
}

// The expected text is the passing report with two edits, the image check and the verdict. The
// checks that follow keep their `[OK]` lines, which shows that they still ran.
TEST_F(SelfCheckTest, FailedImageCheckStillRunsTheLaterChecksAndFailsTheTest) {
#if defined(Q_OS_WIN)
  // The system's fonts are always there: the copy misses the image format plugins instead.
  const QString program = fixtures::copy_program(EDITOR, folder(QStringLiteral("sem-plugins")));
  QDir(folder(QStringLiteral("sem-plugins/imageformats"))).removeRecursively();
  const QProcessEnvironment env = environment(empty_path_);
  const QString place = QFileInfo(program).path();
  const QString problem = QStringLiteral("faltam os formatos de imagem webp");
#else
  const QString program = packaged_;
  const QString place = package_->path();
  const QString problem = QStringLiteral("nenhuma fonte TrueType carregou");
  const QString fonts = folder(QStringLiteral("sem-fontes"));
  const QString config = dir_.filePath(QStringLiteral("fonts.conf"));
  QFile file(config);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Fontconfig gets one empty folder as both its font and cache directory, so it has no font to
  // offer. A single `arg` call fills both `%1` places.
  file.write(
      QStringLiteral("<?xml version=\"1.0\"?><fontconfig><dir>%1</dir><cachedir>%1</cachedir>"
                     "</fontconfig>")
          .arg(fonts)
          .toUtf8());
  // Closing flushes the file, so the child process reads the complete configuration.
  file.close();
  QProcessEnvironment env = environment(empty_path_);
  env.insert(QStringLiteral("FONTCONFIG_FILE"), config);
#endif

  const ProgramRun result = run(program, {QStringLiteral("--check")}, env);
  ASSERT_TRUE(result.finished);
  QString expected = passing_report(QStringLiteral("(empacotado)"), place, {NOT_FOUND_WARNING});
  // The match includes the newline, so the indented reason lands on its own line right under the
  // failed check.
  expected.replace(QStringLiteral("  [OK] imagens e fontes do Qt (QtGui)\n"),
                   QStringLiteral("  [FALHA] imagens e fontes do Qt (QtGui)\n         ") + problem +
                       QLatin1Char('\n'));
  expected.replace(QStringLiteral("autoteste OK"), QStringLiteral("autoteste FALHOU"));
  EXPECT_EQ(result.out, expected);
  // A failed check gives exit code 1, whereas the missing ffmpeg, also in this report, is only a
  // warning and gives 0 by itself.
  EXPECT_EQ(result.exit_code, 1);
}

#if !defined(Q_OS_WIN)  // Windows always has its desktop: no display to look for
TEST_F(SelfCheckTest, WithoutADisplayTheToolkitCheckFailsAndEndsTheTest) {
  const ProgramRun result =
      run(packaged_, {QStringLiteral("--check")}, environment(empty_path_, /*offscreen=*/false));
  ASSERT_TRUE(result.finished);
  // The report stops at the first check: unlike after the image failure, no later checks and no
  // `autoteste FALHOU` line follow.
  EXPECT_EQ(result.out,
            QStringLiteral("CadriLumen Editor — autoteste (empacotado)\n"
                           "  pasta: %1\n"
                           "\n"
                           "  [FALHA] Qt Widgets carrega\n"
                           "         nenhuma tela disponível: DISPLAY, WAYLAND_DISPLAY e "
                           "QT_QPA_PLATFORM estão vazios\n")
                .arg(package_->path()));
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(SelfCheckTest, ADisplayThatIsNotThereCountsAsNoDisplay) {
  QProcessEnvironment env = environment(empty_path_, /*offscreen=*/false);
  env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":987"));
  env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-987"));
  // A relative Wayland display name is looked up in this folder. The test's own folder holds no
  // such socket, so the connection cannot reach a real session.
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
  const ProgramRun check = run(packaged_, {QStringLiteral("--check")}, env);
  ASSERT_TRUE(check.finished);
  // Comparing the end of the output also proves that nothing follows the failure. The message
  // quotes the DISPLAY value, `:987`, although both variables are set.
  EXPECT_TRUE(check.out.endsWith(QStringLiteral(
      "  [FALHA] Qt Widgets carrega\n"
      "         a tela indicada em DISPLAY/WAYLAND_DISPLAY (:987) não está acessível\n")))
      << check.out.toStdString();
  EXPECT_EQ(check.exit_code, 1);

  // The same environment without `--check` must give the same reason, this time on standard error
  // inside the longer explanation.
  const ProgramRun window = run(packaged_, {}, env);
  ASSERT_TRUE(window.finished);
  EXPECT_EQ(window.err,
            no_display(QStringLiteral(
                "a tela indicada em DISPLAY/WAYLAND_DISPLAY (:987) não está acessível")));
  EXPECT_EQ(window.exit_code, 1);
}

#endif

TEST_F(SelfCheckTest, CheckAnywhereAmongOtherArgumentsRunsOnlyTheSelfTest) {
  const QProcessEnvironment env = environment(empty_path_);
  // This run is the reference: the others must print exactly the same report, whatever surrounds
  // `--check`.
  const ProgramRun plain = run(packaged_, {QStringLiteral("--check")}, env);
  ASSERT_TRUE(plain.finished);
  ASSERT_EQ(plain.exit_code, 0);
  // Some lists would be incomplete on their own, such as `--output` or `--fixtures` with no value
  // after it. They must not matter once `--check` is present.
  const QList<QStringList> argument_lists{
      {QStringLiteral("video.mp4"), QStringLiteral("--check")},
      {QStringLiteral("--check"), QStringLiteral("-x"), QStringLiteral("--outro")},
      {QStringLiteral("--check"), QStringLiteral("--fixtures")},
      {QStringLiteral("--check"), QStringLiteral("--fixtures"), QString()},
      {QStringLiteral("render"), QStringLiteral("--check"), QStringLiteral("--output")},
  };
  for (const QStringList& arguments : argument_lists) {
    SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
    const ProgramRun result = run(packaged_, arguments, env);
    // An opened window would keep the program running until `run()` gives up after 60 seconds,
    // which shows here as not finished.
    ASSERT_TRUE(result.finished) << "the window opened";
    EXPECT_EQ(result.out, plain.out);
    EXPECT_EQ(result.exit_code, 0);
  }
}

#if !defined(Q_OS_WIN)
TEST_F(SelfCheckTest, OnlyAnExactCheckArgumentRunsTheSelfTest) {
  // Without a display, window mode exits at once with a known message. That makes it visible that
  // these near misses were not taken for `--check`, and the test need not wait for a window.
  const QProcessEnvironment env = environment(empty_path_, /*offscreen=*/false);
  for (const QString& argument :
       {QStringLiteral("--check=1"), QStringLiteral("--CHECK"), QStringLiteral("-check")}) {
    SCOPED_TRACE(argument.toStdString());
    const ProgramRun result = run(packaged_, {argument}, env);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.out, QString());
    EXPECT_EQ(result.err, NO_DISPLAY);
    EXPECT_EQ(result.exit_code, 1);
  }
}

TEST_F(SelfCheckTest, WindowModeWithoutADisplayExplainsWhatIsMissing) {
  const ProgramRun result = run(packaged_, {}, environment(empty_path_, /*offscreen=*/false));
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.out, QString());
  EXPECT_EQ(result.err, NO_DISPLAY);
  EXPECT_EQ(result.exit_code, 1);
}

#endif

TEST_F(SelfCheckTest, WindowModeRunsTheEventLoopUntilStopped) {
  // Here the timeout is the success: the program must still be running after 1.5 seconds, when
  // `run()` kills it. An earlier exit fails the test and prints its code and error output.
  const ProgramRun result = run(packaged_, {}, environment(empty_path_), 1500);
  EXPECT_FALSE(result.finished) << "exit " << result.exit_code << ": " << result.err.toStdString();
  EXPECT_EQ(result.out, QString());
}

TEST(ArgValue, ValueFollowsTheFirstExactFlag) {
  struct Case {
    QStringList arguments;
    std::optional<QString> expected;
  };
  const QString flag = QStringLiteral("--fixtures");
  // A flag at the end has no value and gives `nullopt`, while an empty argument after it gives an
  // empty string; the two must stay distinct. The first of two flags wins, the list is searched
  // from its very first element, `--fixtures=a` does not match, and the next argument is taken as
  // it is even when it looks like an option.
  const Case cases[] = {
      {{QStringLiteral("prog"), flag, QStringLiteral("a"), flag, QStringLiteral("b")},
       QStringLiteral("a")},
      {{QStringLiteral("prog"), QStringLiteral("--check"), flag}, std::nullopt},
      {{QStringLiteral("prog"), flag, QString()}, QString()},
      {{QStringLiteral("prog"), QStringLiteral("--fixtures=a"), QStringLiteral("b")}, std::nullopt},
      {{QStringLiteral("prog")}, std::nullopt},
      {{flag, QStringLiteral("a")}, QStringLiteral("a")},
      {{QStringLiteral("prog"), flag, QStringLiteral("--check")}, QStringLiteral("--check")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_arg_value(c.arguments, flag), c.expected)
        << c.arguments.join(QLatin1Char(' ')).toStdString();
  }
}

}  // namespace
