/*
 * Runs the packaged program's self-test as a child process and compares its console text, exit
 * code and leftover temporary files with what each situation should give. The suite makes one
 * sample clip, one template image and one copy of the program, which the tests share. A test then
 * builds its own fixtures folder with fixtures_with, passes it to run_check and reads the returned
 * ProgramRun. The cases cover a real render, an absent fixture, an unreadable video, an output at
 * the size limit and no ffmpeg at all.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace cadrilumen {
namespace {

// Both lines end in a newline so that they can be joined into one expected block, which checks
// order and adjacency as well as presence.
const QString RENDER_OK = QStringLiteral("  [OK] render real produz arquivo\n");
const QString PROGRESS_OK = QStringLiteral("  [OK] progresso foi reportado durante o render\n");

// exit_code stays -1 after a timeout or a crash, so a test that expects 1 cannot take a crash for
// a failure the self-test reported.
struct ProgramRun {
  bool finished = false;
  int exit_code = -1;
  QString out;
};

// `--check --fixtures` run by the packaged program, as the installer's verification does.
class FixturesCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = std::make_unique<QTemporaryDir>();
    fixtures::ClipOptions options;
    options.seconds = 1.0;
    options.fps = 10;
    sample_ = fixtures::make_clip(media_->filePath(QStringLiteral("sample.mp4")), options);
    template_ = fixtures::make_frame_png(media_->filePath(QStringLiteral("template.png")));
    packaged_ =
        fixtures::copy_program(QStringLiteral(CL_EDITOR_BINARY), media_->filePath(u"pacote"_s));
  }
  // Deletes the shared folder here rather than at static destruction; the three shared paths point
  // to nothing afterwards.
  static void TearDownTestSuite() { media_.reset(); }

  // A fixtures folder holding the named files among sample.mp4 and template.png.
  QString fixtures_with(const QStringList& names) {
    const QString folder = dir_.filePath(QStringLiteral("fixtures"));
    QDir().mkpath(folder);
    for (const QString& name : names) {
      const QString from = name == QLatin1String("sample.mp4") ? sample_ : template_;
      // QFile::copy refuses to overwrite, so asking twice for the same name within a test fails
      // here unless the folder was removed in between. EXPECT rather than ASSERT, which cannot be
      // used in a function that returns a value.
      EXPECT_TRUE(QFile::copy(from, QDir(folder).filePath(name)));
    }
    return folder;
  }

  QString temp_dir() const { return dir_.filePath(QStringLiteral("tmp")); }

  // The program with its own temporary folder, so that leftovers can be seen; `with_ffmpeg`
  // puts the machine's ffmpeg on PATH.
  ProgramRun run_check(const QString& fixtures_dir, bool with_ffmpeg = true,
                       const QString& program = packaged_) {
    QDir().mkpath(temp_dir());
    // Without ffmpeg, PATH names a folder that is never created, so no tool can be found through
    // it.
    QProcessEnvironment env =
        fixtures::bare_environment(with_ffmpeg ? QFileInfo(fixtures::system_ffmpeg()).absolutePath()
                                               : dir_.filePath(QStringLiteral("vazio")),
                                   dir_.path(), /*offscreen=*/true);
    // The temporary folder on every system: TMPDIR on Linux, TEMP and TMP on Windows.
    for (const QString& name : {u"TMPDIR"_s, u"TEMP"_s, u"TMP"_s}) {
      env.insert(name, temp_dir());
    }
    QProcess process;
    process.setProcessEnvironment(env);
    // A child that reads its input gets end of file at once instead of waiting on the test's
    // terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, {QStringLiteral("--check"), QStringLiteral("--fixtures"), fixtures_dir});
    ProgramRun result;
    // Two minutes at most. On a timeout the child is killed and then waited for without limit, so
    // it has ended before its output is read and the QProcess is destroyed.
    result.finished = process.waitForFinished(120000);
    if (!result.finished) {
      process.kill();
      process.waitForFinished(-1);
    } else if (process.exitStatus() == QProcess::NormalExit) {
      result.exit_code = process.exitCode();
    }
    result.out = fixtures::console_text(process.readAllStandardOutput());
    return result;
  }

  QStringList leftovers() const {
    return QDir(temp_dir())
        .entryList({QStringLiteral("cadrilumen_check_*")},
                   QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  // Shared by the whole suite, so tests must leave them unchanged; one that needs other bundled
  // tools copies the program into dir_, which is new for each test.
  static inline std::unique_ptr<QTemporaryDir> media_;
  static inline QString sample_, template_, packaged_;
  QTemporaryDir dir_;
};

TEST_F(FixturesCheck, RealRenderAndProgressPass) {
  const ProgramRun result = run_check(fixtures_with({u"sample.mp4"_s, u"template.png"_s}));
  ASSERT_TRUE(result.finished);
  EXPECT_TRUE(result.out.contains(QStringLiteral("  [OK] filter_complex é montado\n")));
  // One joined string: the window check, both render checks, a blank line and the verdict must
  // follow each other with nothing in between.
  EXPECT_TRUE(result.out.contains(QStringLiteral("  [OK] janela do Qt abre e fecha\n") + RENDER_OK +
                                  PROGRESS_OK + QStringLiteral("\nautoteste OK\n")))
      << result.out.toStdString();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

TEST_F(FixturesCheck, AMissingFixtureOnlyWarns) {
  for (const char* present : {"sample.mp4", "template.png"}) {
    SCOPED_TRACE(present);
    const QString folder = fixtures_with({QString::fromLatin1(present)});
    const ProgramRun result = run_check(folder);
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(result.out.contains(
        QStringLiteral("  [AVISO] fixtures não encontradas em %1 — render pulado\n")
            .arg(fixtures::native(folder))))
        << result.out.toStdString();
    // Searched without its [OK] or [FALHA] mark, so a render line of either outcome fails the
    // test.
    EXPECT_FALSE(result.out.contains(QStringLiteral("render real")));
    EXPECT_TRUE(result.out.endsWith(QStringLiteral("\nautoteste OK\n")));
    EXPECT_EQ(result.exit_code, 0);
    // Both rounds use the same folder path. If sample.mp4 stayed from the first, the second would
    // find both fixtures and render instead of warning.
    QDir(folder).removeRecursively();
  }
}

TEST_F(FixturesCheck, FailedRenderFailsTheSelfTestAndCleansUp) {
  // Only the template is copied, which leaves the name sample.mp4 free for a text file that
  // ffprobe cannot read.
  const QString folder = fixtures_with({u"template.png"_s});
  QFile broken(QDir(folder).filePath(QStringLiteral("sample.mp4")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("isto não é um vídeo");
  broken.close();
  const ProgramRun result = run_check(folder);
  ASSERT_TRUE(result.finished);
  // The match stops at the colon because the rest of the message follows from ffprobe.
  EXPECT_TRUE(result.out.contains(
      QStringLiteral("  [FALHA] render real produz arquivo\n         status=failed erro=ffprobe "
                     "falhou em sample.mp4: ")))
      << result.out.toStdString();
  // The progress check still runs after a failed render, and fails with a count of 0.
  EXPECT_TRUE(result.out.contains(QStringLiteral(
      "  [FALHA] progresso foi reportado durante o render\n         0 atualização(ões)\n")));
  EXPECT_TRUE(result.out.endsWith(QStringLiteral("\nautoteste FALHOU\n")));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

TEST_F(FixturesCheck, OutputOfExactly1024BytesFailsTheRenderCheck) {
  // A packaged program whose bundled ffmpeg reports progress and writes exactly 1024 bytes,
  // which the renderer accepts; ffprobe is the machine's.
  const QString program = fixtures::copy_program(packaged_, dir_.filePath(u"pacote"_s));
  const QString bin = dir_.filePath(QStringLiteral("pacote/bin"));
  fixtures::FakeTool().exec(fixtures::system_ffprobe()).install(bin, QStringLiteral("ffprobe"));
  // The version query is answered on its own and exits with 0; other calls print a progress report
  // of 500000 microseconds, half of the one-second sample, and write the file.
  fixtures::FakeTool()
      .when({QStringLiteral("-version")})
      .print(QStringLiteral("ffmpeg version t\n"))
      .exit(0)
      .otherwise()
      .print(QStringLiteral("out_time_us=500000\nprogress=continue\n"))
      .fill(QStringLiteral("{out}"), 1024)
      .install(bin, QStringLiteral("ffmpeg"));

  const ProgramRun result = run_check(fixtures_with({u"sample.mp4"_s, u"template.png"_s}),
                                      /*with_ffmpeg=*/false, program);
  ASSERT_TRUE(result.finished);
  // status=done with an empty erro shows that the render itself succeeded, so the failure comes
  // from the self-test's own size check, which 1024 bytes do not pass.
  EXPECT_TRUE(result.out.contains(
      QStringLiteral("  [FALHA] render real produz arquivo\n         status=done erro=\n") +
      PROGRESS_OK))
      << result.out.toStdString();
  EXPECT_TRUE(result.out.endsWith(QStringLiteral("\nautoteste FALHOU\n")));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

TEST_F(FixturesCheck, MissingFfmpegFailsTheRenderCheckWithTheErrorKind) {
  const ProgramRun result =
      run_check(fixtures_with({u"sample.mp4"_s, u"template.png"_s}), /*with_ffmpeg=*/false);
  ASSERT_TRUE(result.finished);
  EXPECT_TRUE(result.out.contains(
      QStringLiteral("  [FALHA] render real produz arquivo\n         FFmpegNotFound: ")))
      << result.out.toStdString();
  // With no ffmpeg the progress check prints no line at all, unlike after a failed render, where
  // it reports 0 updates.
  EXPECT_FALSE(result.out.contains(QStringLiteral("progresso foi reportado")));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

}  // namespace
}  // namespace cadrilumen
