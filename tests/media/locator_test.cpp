/*
 * Checks how the ffmpeg and ffprobe pair is located and how the version text is read from ffmpeg's
 * output. Most tests build folders of fake programs in a temporary directory and pass the
 * override, the candidate folders and the PATH folders in as arguments, so what the machine has
 * installed does not decide the result. A search ends either in a set of tools or in an exception,
 * whose message is checked as text. Further tests cover the version probe alone, with odd outputs
 * and failed starts, and the list of candidate folders for Windows and other systems. A few use
 * the real ffmpeg and so need it installed.
 */
#include "media/locator.h"

#include "fixtures.h"
#include "media/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

using namespace cadrilumen;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// The version expected whenever ffmpeg gives no usable first line. The tools still count as found
// then; only this text stands in for the version.
const QString UNKNOWN = QStringLiteral("ffmpeg (versão desconhecida)");

class LocatorTest : public ::testing::Test {
 protected:
  // mkpath also creates missing parents, so nested names such as "app/bin" work, and a folder that
  // already exists is no error.
  QString folder(const QString& name) const {
    const QString path = dir.filePath(name);
    QDir().mkpath(path);
    return path;
  }
  // A folder holding a fake ffmpeg that announces `version_line`, and a fake ffprobe.
  QString tool_folder(const QString& name, const QString& version_line) const {
    // Only ffmpeg gets a version line, since the version is read from it. Giving each folder its
    // own line lets a test tell from `version` alone which folder won.
    const QString path = folder(name);
    fixtures::fake_tool(path, QStringLiteral("ffmpeg"), version_line + QStringLiteral("\n"));
    fixtures::fake_tool(path, QStringLiteral("ffprobe"), {});
    return path;
  }
  // An empty `path_dirs` means that nothing is on PATH, not that the system's own PATH is used.
  // The two seconds bound the version probe.
  FFmpegTools search(const QString& override_dir, const QStringList& candidates,
                     const QStringList& path_dirs = {}) const {
    return _find_tools_in(override_dir, candidates, path_dirs, 2s);
  }
  // The message of the failed search. If the search succeeds instead, the test is marked as failed
  // and an empty string comes back; ADD_FAILURE is used because FAIL returns without a value and
  // would not compile in a function returning QString.
  QString not_found(const QString& override_dir, const QStringList& candidates,
                    const QStringList& path_dirs = {}) const {
    try {
      search(override_dir, candidates, path_dirs);
    } catch (const FFmpegNotFound& error) {
      return error.message();
    }
    ADD_FAILURE() << "the tools were found";
    return {};
  }

  // GoogleTest builds a new fixture for each test, so tests can reuse folder names such as
  // "app/bin" without seeing each other's files. The folder is removed with the fixture.
  QTemporaryDir dir;
};

TEST_F(LocatorTest, OverrideFolderWinsOverTheApplicationBin) {
  const QString override_dir = tool_folder(QStringLiteral("escolhida"), QStringLiteral("v-over"));
  const QString bin = tool_folder(QStringLiteral("app/bin"), QStringLiteral("v-bin"));
  // Both folders hold a full pair, so only the search order can decide between them.
  const FFmpegTools tools = search(override_dir, {bin});
  EXPECT_EQ(tools.ffmpeg,
            QDir(override_dir).filePath(fixtures::program_name(QStringLiteral("ffmpeg"))));
  EXPECT_EQ(tools.ffprobe,
            QDir(override_dir).filePath(fixtures::program_name(QStringLiteral("ffprobe"))));
  EXPECT_EQ(tools.version, QStringLiteral("v-over"));
}

TEST_F(LocatorTest, EmptyOverrideIsNoOverride) {
  const QString bin = tool_folder(QStringLiteral("app/bin"), QStringLiteral("v-bin"));
  EXPECT_EQ(search(QString(), {bin}).version, QStringLiteral("v-bin"));
}

TEST_F(LocatorTest, FolderHoldingOnlyOneToolDoesNotCount) {
  const QString only_ffmpeg = folder(QStringLiteral("so-ffmpeg"));
  fixtures::fake_tool(only_ffmpeg, QStringLiteral("ffmpeg"), QStringLiteral("v-half\n"));
  const QString only_ffprobe = folder(QStringLiteral("so-ffprobe"));
  fixtures::fake_tool(only_ffprobe, QStringLiteral("ffprobe"), {});
  const QString full = tool_folder(QStringLiteral("completa"), QStringLiteral("v-full"));

  // The override has one half of the pair and the first candidate the other. Taking the two tools
  // from different folders would succeed here with "v-half", so "v-full" shows that a folder
  // counts only when it holds both.
  const FFmpegTools tools = search(only_ffmpeg, {only_ffprobe, full});
  EXPECT_EQ(tools.ffmpeg, QDir(full).filePath(fixtures::program_name(QStringLiteral("ffmpeg"))));
  EXPECT_EQ(tools.version, QStringLiteral("v-full"));
}

TEST_F(LocatorTest, ToolNamedFolderIsNotAnExecutable) {
  const QString fake = folder(QStringLiteral("pastas"));
  // ffprobe is a proper file, so the directory bearing ffmpeg's name is the only thing that can
  // make this search fail. A check for mere existence would accept it.
  QDir(fake).mkdir(fixtures::program_name(QStringLiteral("ffmpeg")));
  fixtures::fake_tool(fake, QStringLiteral("ffprobe"), {});
  const QString message = not_found(QString(), {fake});
  EXPECT_TRUE(
      message.endsWith(QStringLiteral("\n  ") + fake + QStringLiteral("\n  PATH do sistema")))
      << message.toStdString();
}

TEST_F(LocatorTest, ToolsOnPathMayComeFromTwoFolders) {
  const QString empty_bin = folder(QStringLiteral("app/bin"));
  const QString with_ffmpeg = folder(QStringLiteral("path-a"));
  fixtures::fake_tool(with_ffmpeg, QStringLiteral("ffmpeg"), QStringLiteral("v-path\n"));
  const QString with_ffprobe = folder(QStringLiteral("path-b"));
  fixtures::fake_tool(with_ffprobe, QStringLiteral("ffprobe"), {});

  // Unlike the folders before it, PATH is searched for each tool separately. The ffprobe folder
  // comes first, so the search for ffmpeg has to go past a folder that lacks it.
  const FFmpegTools tools = search(QString(), {empty_bin}, {with_ffprobe, with_ffmpeg});
  EXPECT_EQ(tools.ffmpeg,
            QDir(with_ffmpeg).filePath(fixtures::program_name(QStringLiteral("ffmpeg"))));
  EXPECT_EQ(tools.ffprobe,
            QDir(with_ffprobe).filePath(fixtures::program_name(QStringLiteral("ffprobe"))));
  EXPECT_EQ(tools.version, QStringLiteral("v-path"));
}

TEST_F(LocatorTest, NotFoundMessageListsEveryPlaceInSearchOrder) {
  const QString override_dir = folder(QStringLiteral("sem-ffprobe"));
  fixtures::fake_tool(override_dir, QStringLiteral("ffmpeg"), QStringLiteral("v\n"));
  const QString bin = folder(QStringLiteral("app/bin"));
  const QString elsewhere = folder(QStringLiteral("outra"));

  // The override folder is also on PATH, which therefore offers ffmpeg alone and still fails. PATH
  // folders are not named one by one: the single last line stands for them all.
  EXPECT_EQ(not_found(override_dir, {bin, elsewhere}, {override_dir}),
            QStringLiteral("ffmpeg e ffprobe não foram encontrados.\n"
                           "\n"
                           "Instale com:  winget install Gyan.FFmpeg\n"
                           "ou informe a pasta dos binários nas configurações do app.\n"
                           "\n"
                           "Procurei em:\n"
                           "  %1\n"
                           "  %2\n"
                           "  %3\n"
                           "  PATH do sistema")
                .arg(override_dir, bin, elsewhere));
}

TEST_F(LocatorTest, OverrideMissingFfprobeIsListedFirstAndTheSearchGoesOn) {
  const QString override_dir = folder(QStringLiteral("sem-ffprobe"));
  fixtures::fake_tool(override_dir, QStringLiteral("ffmpeg"), QStringLiteral("v-over\n"));
  const QString bin = tool_folder(QStringLiteral("app/bin"), QStringLiteral("v-bin"));
  EXPECT_EQ(search(override_dir, {bin}).version, QStringLiteral("v-bin"));

  // The same override again, now with an empty candidate folder, so that the search fails and its
  // message can be read.
  const QStringList lines =
      not_found(override_dir, {folder(QStringLiteral("vazia"))}).split(QLatin1Char('\n'));
  const qsizetype heading = lines.indexOf(QStringLiteral("Procurei em:"));
  // indexOf gives -1 for a missing heading, and the check below would then read the message's
  // first line.
  ASSERT_GE(heading, 0);
  EXPECT_EQ(lines.value(heading + 1), QStringLiteral("  ") + override_dir);
}

// With no override and no candidates, nothing may stand between the heading and the PATH line, not
// even a blank entry for the empty override.
TEST_F(LocatorTest, NothingOnPathAndNoFoldersIsNotFound) {
  EXPECT_TRUE(not_found(QString(), {}).endsWith(QStringLiteral("Procurei em:\n  PATH do sistema")));
}

// `name` becomes the suffix of the test's name, so it must be unique and hold only letters and
// digits.
struct VersionCase {
  const char* name;
  fixtures::FakeTool ffmpeg;
  QString expected;
};

// WithParamInterface adds GetParam() without a second Test base, which TestWithParam would bring
// in beside the one from LocatorTest.
class VersionProbeTest : public LocatorTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionProbeTest, FfmpegCountsWhateverItsVersionOutput) {
  const QString tools = folder(QStringLiteral("tools"));
  GetParam().ffmpeg.install(tools, QStringLiteral("ffmpeg"));
  fixtures::fake_tool(tools, QStringLiteral("ffprobe"), {});
  // The short limit is for the program that hangs: the probe has to give up after 300 ms and the
  // search must still return the tools.
  const FFmpegTools found = _find_tools_in(QString(), {tools}, {}, 300ms);
  EXPECT_EQ(found.ffmpeg, QDir(tools).filePath(fixtures::program_name(QStringLiteral("ffmpeg"))));
  EXPECT_EQ(found.version, GetParam().expected);
}

// Only the first line of standard output counts: a blank one is not replaced by the second, and
// standard error is not consulted. An exit code of 3 leaves the line valid, whereas a crash
// discards it even though it was printed.
INSTANTIATE_TEST_SUITE_P(
    Outputs, VersionProbeTest,
    ::testing::Values(
        VersionCase{"FirstLineTrimmed",
                    fixtures::FakeTool().print(
                        QStringLiteral("  ffmpeg version 5.1.4 Copyright  \r\nbuilt with gcc\n")),
                    QStringLiteral("ffmpeg version 5.1.4 Copyright")},
        VersionCase{"ExitCodeIgnored",
                    fixtures::FakeTool().print(QStringLiteral("ffmpeg version n7.0\n")).exit(3),
                    QStringLiteral("ffmpeg version n7.0")},
        VersionCase{"PrintsNothing", fixtures::FakeTool().exit(0), UNKNOWN},
        VersionCase{"OnlyStandardError",
                    fixtures::FakeTool().print_error(QStringLiteral("ffmpeg version 6\n")),
                    UNKNOWN},
        VersionCase{"BlankFirstLine",
                    fixtures::FakeTool().print(QStringLiteral("   \nffmpeg version 6\n")), UNKNOWN},
        VersionCase{"HangsPastTheTimeOut", fixtures::FakeTool().hang(), UNKNOWN},
        VersionCase{"Crashes",
                    fixtures::FakeTool().print(QStringLiteral("ffmpeg version 6\n")).crash(),
                    UNKNOWN}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionProbe, RealFfmpegNamesItsBuild) {
  EXPECT_TRUE(
      _probe_version(fixtures::system_ffmpeg()).startsWith(QStringLiteral("ffmpeg version")));
}

#if defined(Q_OS_WIN)
// A quick query the window waits for: no console window, and not below normal like renders.
TEST(VersionProbe, RunsWithoutAWindowAtNormalPriority) {
  constexpr std::uint32_t NO_WINDOW = 0x08000000;              // CREATE_NO_WINDOW
  constexpr std::uint32_t BELOW_NORMAL_PRIORITY = 0x00004000;  // BELOW_NORMAL_PRIORITY_CLASS
  QTemporaryDir dir;
  const QString ffmpeg = fixtures::fake_tool(dir.path(), QStringLiteral("ffmpeg"),
                                             QStringLiteral("ffmpeg version 6\n"));
  std::vector<std::uint32_t> seen;
  // The observer holds a reference to the local `seen`, so it must be removed before this test
  // returns. That is why it is cleared ahead of the ASSERT below, which leaves the function on
  // failure.
  _observe_creation_flags([&seen](std::uint32_t flags) { seen.push_back(flags); });
  EXPECT_EQ(_probe_version(ffmpeg), QStringLiteral("ffmpeg version 6"));
  _observe_creation_flags({});
  ASSERT_EQ(seen.size(), 1u);
  // The mask keeps just the two flags of interest, so the equality demands that the first is set
  // and the second is not. Flags of 0x08000400 pass, as the other bit is masked out; 0x08004000
  // fails.
  EXPECT_EQ(seen[0] & (NO_WINDOW | BELOW_NORMAL_PRIORITY), NO_WINDOW) << std::hex << seen[0];
}
#endif

// A failed start gives the unknown text as well, rather than an exception.
TEST(VersionProbe, ProgramThatCannotStartIsUnknown) {
  EXPECT_EQ(_probe_version(QStringLiteral("/nonexistent/ffmpeg"), 1s), UNKNOWN);
}

class CandidateDirsTest : public LocatorTest {
 protected:
  // The environment starts out empty and gets this one variable, so the machine's own LOCALAPPDATA
  // has no influence.
  QProcessEnvironment env_with_local(const QString& local) const {
    QProcessEnvironment env;
    env.insert(QStringLiteral("LOCALAPPDATA"), local);
    return env;
  }
  const QString app = QStringLiteral("/opt/cadrilumen");
  // The folders are listed as the system spells them.
  const QString app_bin = QDir::toNativeSeparators(QStringLiteral("/opt/cadrilumen/bin"));
  // Compared as a list, so the order matters too. The backslashes are literal because the Windows
  // list is asked for by a flag and can be tested on any system.
  const QStringList fixed{QStringLiteral("C:\\ProgramData\\chocolatey\\bin"),
                          QStringLiteral("C:\\Program Files\\ffmpeg\\bin"),
                          QStringLiteral("C:\\ffmpeg\\bin")};
};

TEST_F(CandidateDirsTest, WindowsAddsWinGetFFmpegPackageBinsThenTheFixedFolders) {
  const QString packages = folder(QStringLiteral("local/Microsoft/WinGet/Packages"));
  // A `bin` counts directly in the package, one level down or two levels down. `doc`, the package
  // without FFmpeg in its name and the plain file called `bin` must stay out, while the lower-case
  // "ffmpeg" must match.
  const QString gyan =
      packages + QStringLiteral("/Gyan.FFmpeg_Microsoft.Winget.Source_8wekyb3d8bbwe");
  QDir().mkpath(gyan + QStringLiteral("/bin"));
  QDir().mkpath(gyan + QStringLiteral("/ffmpeg-7.1-full_build/bin"));
  QDir().mkpath(gyan + QStringLiteral("/ffmpeg-7.1-full_build/doc"));
  const QString btbn = packages + QStringLiteral("/BtbN.ffmpeg.Shared");
  QDir().mkpath(btbn + QStringLiteral("/a/b/bin"));
  QDir().mkpath(packages + QStringLiteral("/Other.Tool/bin"));
  const QString essentials = packages + QStringLiteral("/Gyan.FFmpeg.Essentials");
  QDir().mkpath(essentials);
  QFile(essentials + QStringLiteral("/bin")).open(QIODevice::WriteOnly);  // a file, not a folder

  const QStringList dirs =
      _candidate_dirs(app, env_with_local(dir.filePath(QStringLiteral("local"))), true);
  // Seven is the application's bin, three WinGet folders and three fixed ones. The slices below
  // rely on this count, so a mismatch stops the test here.
  ASSERT_EQ(dirs.size(), 7) << dirs.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(dirs.front(), app_bin);
  EXPECT_EQ(dirs.mid(4), fixed);
  const QStringList winget = dirs.mid(1, 3);
  const auto native = [](const QString& path) { return QDir::toNativeSeparators(path); };
  // The order between packages is left open. Within one package the shallower `bin` must come
  // first, which the last check covers.
  EXPECT_THAT(winget,
              UnorderedElementsAre(native(gyan + QStringLiteral("/bin")),
                                   native(gyan + QStringLiteral("/ffmpeg-7.1-full_build/bin")),
                                   native(btbn + QStringLiteral("/a/b/bin"))));
  EXPECT_LT(winget.indexOf(native(gyan + QStringLiteral("/bin"))),
            winget.indexOf(native(gyan + QStringLiteral("/ffmpeg-7.1-full_build/bin"))));
}

TEST_F(CandidateDirsTest, WindowsWithoutUsableLocalAppDataHasOnlyTheFixedFolders) {
  // The same list is expected in three cases: the variable is unset, it is empty, or it names a
  // folder without WinGet packages.
  const QStringList expected = QStringList{app_bin} + fixed;
  EXPECT_EQ(_candidate_dirs(app, QProcessEnvironment(), true), expected);
  EXPECT_EQ(_candidate_dirs(app, env_with_local(QString()), true), expected);
  EXPECT_EQ(_candidate_dirs(app, env_with_local(folder(QStringLiteral("sem-winget"))), true),
            expected);
}

TEST_F(CandidateDirsTest, OtherSystemsSearchOnlyTheApplicationBin) {
  // This package folder would be listed on Windows, so its absence comes from the flag alone.
  folder(QStringLiteral("local/Microsoft/WinGet/Packages/Gyan.FFmpeg/bin"));
  EXPECT_THAT(_candidate_dirs(app, env_with_local(dir.filePath(QStringLiteral("local"))), false),
              ElementsAre(app_bin));
}

TEST(ApplicationFolder, TestsRunFromTheBuildTreeSoTheFolderIsTheSourceTop) {
  EXPECT_TRUE(_runs_from_source());
  // cleanPath removes any trailing slash or ".." from the path set by the build, so that
  // differences in spelling do not fail the comparison.
  EXPECT_EQ(_app_dir(), QDir::cleanPath(QStringLiteral(CL_TEST_SOURCE_DIR)));
}

TEST(FindTools, FindsTheMachinesFfmpeg) {
  // Runs the real search with no folders passed in; where no ffmpeg and ffprobe can be found, it
  // throws and the test fails.
  const FFmpegTools tools = find_tools();
  EXPECT_TRUE(QFileInfo(tools.ffmpeg).isAbsolute());
  EXPECT_TRUE(QFileInfo(tools.ffprobe).isFile());
  EXPECT_TRUE(tools.version.startsWith(QStringLiteral("ffmpeg version")));
}

}  // namespace
