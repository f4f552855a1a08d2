/*
 * Runs the picture extraction functions against real clips and checks the files they write, the
 * paths they return and the exact ffmpeg command lines. Two clips are made once for the suite and
 * shared, while each test writes its pictures and its log in a folder of its own. Most tests go
 * through a wrapper that records the arguments and then hands over to the real ffmpeg, so one run
 * proves both the command and its effect. Scripted fakes stand in where ffmpeg has to hang, and a
 * path with no program behind it where it must fail to start.
 */
#include "media/extract.h"
#include "core/paths.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

using namespace cadrilumen;
using namespace std::chrono_literals;

namespace {

// Short clips shared by the whole suite; making them is the slow part.
struct Clips {
  // Owns the folder both clips lie in; destroying it deletes them, so the two paths are valid only
  // as long as this object lives.
  QTemporaryDir dir;
  QString clip;
  QString half_second;
};

class ExtractTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clips_ = std::make_unique<Clips>();
    clips_->clip =
        fixtures::make_clip(clips_->dir.filePath(QStringLiteral("clip.mp4")),
                            {.width = 180, .height = 320, .seconds = 1.5, .fps = 30, .audio = {}});
    // Shorter than the one second at which thumbnails are normally taken, which is what forces the
    // fallback to the clip's start.
    clips_->half_second =
        fixtures::make_clip(clips_->dir.filePath(QStringLiteral("half.mp4")),
                            {.width = 180, .height = 320, .seconds = 0.5, .fps = 30, .audio = {}});
  }
  // Releasing the clips here deletes their folder when the suite ends instead of leaving it to the
  // destruction of static objects.
  static void TearDownTestSuite() { clips_.reset(); }

  // The real ffmpeg behind a fake that first logs its arguments, one per line, each run
  // ended by a line "--".
  FFmpegTools logging_tools() {
    FFmpegTools tools = fixtures::system_tools();
    // Only the ffmpeg path is replaced; the other tools stay those of the system. The log is
    // appended to, so `runs` covers all calls made since the test began.
    tools.ffmpeg = fixtures::FakeTool()
                       .log_arguments(log_path())
                       .exec(fixtures::system_ffmpeg())
                       .install(dir.path(), QStringLiteral("ffmpeg"));
    return tools;
  }

  QList<QStringList> runs() const { return fixtures::recorded_calls(log_path()); }

  QString log_path() const { return dir.filePath(QStringLiteral("args.log")); }
  QString path(const QString& name) const { return dir.filePath(name); }

  static std::unique_ptr<Clips> clips_;
  QTemporaryDir dir;
};

std::unique_ptr<Clips> ExtractTest::clips_;

// Looks at the first occurrence of the option only. The result is an empty string if the option is
// missing or is the last argument, so a comparison fails cleanly instead of reading past the end.
QString value_after(const QStringList& args, const QString& option) {
  const qsizetype at = args.indexOf(option);
  return at >= 0 ? args.value(at + 1) : QString();
}

// An ASSERT in a helper leaves only the helper: the test is marked as failed but continues after
// the call. The three bytes written are no valid picture or video, so the same helper also serves
// to make an unreadable input.
void touch(const QString& file) {
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("old");
}

}  // namespace

TEST_F(ExtractTest, FirstFrameIsWrittenAtTheSourceSize) {
  // Neither "sub" nor "sub/dir" exists yet, so the function has to create the whole folder path
  // itself.
  const QString out = path(QStringLiteral("sub/dir/first.jpg"));
  const auto result = extract_first_frame(logging_tools(), clips_->clip, out, 0.5);
  ASSERT_EQ(result, out);
  EXPECT_EQ(QImage(out).size(), QSize(180, 320));
  const QStringList expected{QStringLiteral("-y"),        QStringLiteral("-hide_banner"),
                             QStringLiteral("-loglevel"), QStringLiteral("error"),
                             QStringLiteral("-ss"),       QStringLiteral("0.50"),
                             QStringLiteral("-i"),        paths::native_absolute(clips_->clip),
                             QStringLiteral("-frames:v"), QStringLiteral("1"),
                             QStringLiteral("-q:v"),      QStringLiteral("3"),
                             paths::native_absolute(out)};
  ASSERT_EQ(runs().size(), 1);
  EXPECT_EQ(runs().front(), expected);
}

TEST_F(ExtractTest, FirstFrameSeekIsClampedAndLocaleIndependent) {
  // Brazilian number formatting writes a decimal comma, which ffmpeg would not accept as a time.
  // The object stays in scope so that the setting covers all three calls.
  const fixtures::BrazilianLocale locale;
  const FFmpegTools tools = logging_tools();
  const QString out = path(QStringLiteral("first.jpg"));
  // The three calls cover a negative time, which is raised to 0.00, the default of one second, and
  // rounding to two decimals, where 0.256 becomes 0.26.
  EXPECT_EQ(extract_first_frame(tools, clips_->clip, out, -3.0), out);
  EXPECT_EQ(extract_first_frame(tools, clips_->clip, out), out);
  EXPECT_EQ(extract_first_frame(tools, clips_->clip, out, 0.256), out);
  const QList<QStringList> logged = runs();
  ASSERT_EQ(logged.size(), 3);
  EXPECT_EQ(value_after(logged[0], QStringLiteral("-ss")), QStringLiteral("0.00"));
  EXPECT_EQ(value_after(logged[1], QStringLiteral("-ss")), QStringLiteral("1.00"));
  EXPECT_EQ(value_after(logged[2], QStringLiteral("-ss")), QStringLiteral("0.26"));
}

TEST_F(ExtractTest, RelativePathsReachFfmpegAbsolute) {
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(clips_->dir.path()));
  const auto result = extract_first_frame(logging_tools(), QStringLiteral("clip.mp4"),
                                          path(QStringLiteral("first.jpg")), 0.0);
  // The current folder belongs to the whole process. It is put back before any check that could
  // leave the test early, as later tests would otherwise start in the wrong place.
  QDir::setCurrent(previous);
  EXPECT_TRUE(result);
  ASSERT_EQ(runs().size(), 1);
  EXPECT_EQ(value_after(runs().front(), QStringLiteral("-i")),
            paths::native_absolute(clips_->clip));
}

TEST_F(ExtractTest, OneFrameRequestGivesTwoFramesAtFourPerSecond) {
  const QString out_dir = path(QStringLiteral("ref"));
  // One frame is raised to a minimum of two. With a duration of 0 there is nothing to spread the
  // frames over, so a fixed rate of 4 per second is used in place of count divided by duration.
  const QStringList frames = extract_frames(logging_tools(), clips_->clip, out_dir, 1, 0.0, 640);
  ASSERT_EQ(frames, (QStringList{QDir(out_dir).filePath(QStringLiteral("f_01.jpg")),
                                 QDir(out_dir).filePath(QStringLiteral("f_02.jpg"))}));
  for (const QString& frame : frames) {
    // The height follows from scale=640:-2, which keeps the proportions and rounds to an even
    // number: 320 * 640 / 180 = 1137.8, which gives 1138.
    EXPECT_EQ(QImage(frame).size(), QSize(640, 1138)) << frame.toStdString();
  }
  EXPECT_NE(QImage(frames[0]), QImage(frames[1]));  // 0 s and 0.25 s of a moving pattern
  const QStringList expected{
      QStringLiteral("-y"),
      QStringLiteral("-hide_banner"),
      QStringLiteral("-loglevel"),
      QStringLiteral("error"),
      QStringLiteral("-threads"),
      QStringLiteral("1"),
      QStringLiteral("-an"),
      QStringLiteral("-i"),
      paths::native_absolute(clips_->clip),
      QStringLiteral("-vf"),
      QStringLiteral("fps=4,scale=640:-2"),
      QStringLiteral("-frames:v"),
      QStringLiteral("2"),
      QStringLiteral("-q:v"),
      QStringLiteral("5"),
      fixtures::native(QDir(out_dir).filePath(QStringLiteral("f_%02d.jpg")))};
  ASSERT_EQ(runs().size(), 1);
  EXPECT_EQ(runs().front(), expected);
}

TEST_F(ExtractTest, FramesSpreadOverAtLeastHalfASecond) {
  const fixtures::BrazilianLocale locale;
  const QStringList frames =
      extract_frames(logging_tools(), clips_->clip, path(QStringLiteral("clip")), 8, 0.2);
  ASSERT_EQ(frames.size(), 8);
  EXPECT_TRUE(frames.back().endsWith(QStringLiteral("/f_08.jpg")));
  EXPECT_EQ(QImage(frames.front()).width(), 480);
  ASSERT_EQ(runs().size(), 1);
  // The duration of 0.2 s is raised to 0.5 s, so the rate is 8 / 0.5 = 16 frames per second. The
  // 1.5 s clip could supply about 24 frames at that rate, and -frames:v stops the run at the 8
  // asked for.
  EXPECT_EQ(value_after(runs().front(), QStringLiteral("-vf")),
            QStringLiteral("fps=8/0.500,scale=480:-2"));
  EXPECT_EQ(value_after(runs().front(), QStringLiteral("-frames:v")), QStringLiteral("8"));
}

TEST_F(ExtractTest, DurationIsWrittenWithThreeDecimals) {
  // The stated duration is used as given, although the clip lasts only 1.5 s. At 8 / 12.5 = 0.64
  // frames per second the clip cannot fill all 8 frames, so only the command is checked and not
  // the returned list.
  extract_frames(logging_tools(), clips_->clip, path(QStringLiteral("clip")), 8, 12.5);
  ASSERT_EQ(runs().size(), 1);
  EXPECT_EQ(value_after(runs().front(), QStringLiteral("-vf")),
            QStringLiteral("fps=8/12.500,scale=480:-2"));
}

TEST_F(ExtractTest, PercentSignInTheFolderIsNoPattern) {
  // ffmpeg expands number patterns in the output name, so percent signs in the folder must be
  // doubled in the argument. The returned paths keep the single signs, because they name the real
  // files on disk.
  const QString out_dir = path(QStringLiteral("50% off/%d"));
  const QStringList frames = extract_frames(logging_tools(), clips_->clip, out_dir, 2, 0.0, 64);
  EXPECT_EQ(frames, (QStringList{QDir(out_dir).filePath(QStringLiteral("f_01.jpg")),
                                 QDir(out_dir).filePath(QStringLiteral("f_02.jpg"))}));
  ASSERT_EQ(runs().size(), 1);
  // Only the pattern in the file name keeps a single percent sign: "50% off/%d" becomes "50%%
  // off/%%d", followed by "f_%02d.jpg".
  EXPECT_EQ(runs().front().back(),
            fixtures::native(path(QStringLiteral("50%% off/%%d/f_%02d.jpg"))));
}

// A configuration folder under a user folder such as "100%d home": every picture lands under the
// name it was asked for.
TEST_F(ExtractTest, PercentSignsInTheConfigurationFolderGetEveryPicture) {
  const QString config = path(QStringLiteral("100%d home/CadriLumen Editor"));
  ASSERT_TRUE(QDir().mkpath(config));
  // The input name contains a pattern too, and has to be opened literally as "v%03d.mp4".
  const QString video = QDir(config).filePath(QStringLiteral("clips/v%03d.mp4"));
  // QFile::copy does not create folders, so the target folder has to exist first.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(video).path()));
  ASSERT_TRUE(QFile::copy(clips_->clip, video));
  const FFmpegTools tools = fixtures::system_tools();

  const QString thumb = QDir(config).filePath(QStringLiteral("thumbs/clip.jpg"));
  EXPECT_EQ(extract_thumb(tools, video, thumb, 64), thumb);
  // The even height again: 320 * 64 / 180 = 113.8, which gives 114.
  EXPECT_EQ(QImage(thumb).size(), QSize(64, 114));
  const QString first = QDir(config).filePath(QStringLiteral("ref/first.jpg"));
  EXPECT_EQ(extract_first_frame(tools, video, first, 0.5), first);
  EXPECT_EQ(QImage(first).size(), QSize(180, 320));
  const QStringList frames =
      extract_frames(tools, video, QDir(config).filePath(QStringLiteral("clips/f")), 2, 0.0, 64);
  ASSERT_EQ(frames.size(), 2);
  EXPECT_EQ(QImage(frames.back()).size(), QSize(64, 114));
  // Nothing was written under a name that ffmpeg made from a pattern.
  EXPECT_EQ(QDir(path(QString())).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("100%d home")});
}

TEST_F(ExtractTest, OldFramesAreRemovedBeforeEveryRun) {
  const QString out_dir = path(QStringLiteral("clip"));
  ASSERT_TRUE(QDir().mkpath(out_dir));
  // f_07 and f_99 lie beyond the three frames of the new run, so overwriting alone would leave
  // them in place. The last two names do not match f_*.jpg and must survive.
  for (const char* name : {"f_01.jpg", "f_07.jpg", "f_99.jpg", "keep.txt", "g_01.jpg"}) {
    touch(QDir(out_dir).filePath(QString::fromLatin1(name)));
  }
  const QStringList frames =
      extract_frames(fixtures::system_tools(), clips_->clip, out_dir, 3, 0.0, 64);
  EXPECT_EQ(frames.size(), 3);
  EXPECT_FALSE(QFileInfo::exists(QDir(out_dir).filePath(QStringLiteral("f_07.jpg"))));
  EXPECT_FALSE(QFileInfo::exists(QDir(out_dir).filePath(QStringLiteral("f_99.jpg"))));
  EXPECT_TRUE(QFileInfo::exists(QDir(out_dir).filePath(QStringLiteral("keep.txt"))));

  // A failing run still leaves no stale frame that could be shown as this video's.
  touch(QDir(out_dir).filePath(QStringLiteral("f_42.jpg")));
  // The input is missing, so ffmpeg writes nothing. The frames of the successful run above and the
  // added f_42.jpg must all be gone, which shows that the clearing does not depend on the outcome
  // of the run.
  EXPECT_TRUE(
      extract_frames(fixtures::system_tools(), path(QStringLiteral("missing.mp4")), out_dir, 3)
          .isEmpty());
  EXPECT_TRUE(QDir(out_dir).entryList({QStringLiteral("f_*.jpg")}, QDir::Files).isEmpty());
  EXPECT_EQ(QDir(out_dir).entryList(QDir::Files).size(), 2);  // keep.txt, g_01.jpg
}

TEST_F(ExtractTest, ThumbnailComesFromOneSecondIn) {
  const QString out = path(QStringLiteral("thumbs/one.jpg"));
  EXPECT_EQ(extract_thumb(logging_tools(), clips_->clip, out), out);
  // Height for the default width of 132: 320 * 132 / 180 = 234.7, and the nearest even number is
  // 234.
  EXPECT_EQ(QImage(out).size(), QSize(132, 234));
  const QStringList expected{QStringLiteral("-y"),
                             QStringLiteral("-hide_banner"),
                             QStringLiteral("-loglevel"),
                             QStringLiteral("error"),
                             QStringLiteral("-ss"),
                             QStringLiteral("1"),
                             QStringLiteral("-threads"),
                             QStringLiteral("1"),
                             QStringLiteral("-an"),
                             QStringLiteral("-i"),
                             paths::native_absolute(clips_->clip),
                             QStringLiteral("-vf"),
                             QStringLiteral("scale=132:-2"),
                             QStringLiteral("-frames:v"),
                             QStringLiteral("1"),
                             QStringLiteral("-q:v"),
                             QStringLiteral("4"),
                             paths::native_absolute(out)};
  ASSERT_EQ(runs().size(), 1);
  EXPECT_EQ(runs().front(), expected);
}

TEST_F(ExtractTest, ThumbnailOfAShortClipFallsBackToItsStart) {
  const QString out = path(QStringLiteral("thumbs/half.jpg"));
  EXPECT_EQ(extract_thumb(logging_tools(), clips_->half_second, out, 100), out);
  EXPECT_EQ(QImage(out).width(), 100);
  const QList<QStringList> logged = runs();
  // Seeking to one second in a clip of half a second yields no picture, so a second run starts at
  // 0.
  ASSERT_EQ(logged.size(), 2);
  EXPECT_EQ(value_after(logged[0], QStringLiteral("-ss")), QStringLiteral("1"));
  EXPECT_EQ(value_after(logged[1], QStringLiteral("-ss")), QStringLiteral("0"));
  // Replacing the seek time in the first command must give the second one exactly, which proves
  // that the retry changes nothing else.
  QStringList first = logged[0];
  first[first.indexOf(QStringLiteral("-ss")) + 1] = QStringLiteral("0");
  EXPECT_EQ(first, logged[1]);
}

TEST_F(ExtractTest, ThumbnailTimeOutIsNotRetried) {
  FFmpegTools tools;
  // The line is written before the fake hangs, so each started run leaves a trace even though it
  // is killed.
  tools.ffmpeg = fixtures::FakeTool()
                     .append(log_path(), QStringLiteral("run\n"))
                     .hang()
                     .install(dir.path(), QStringLiteral("ffmpeg"));
  EXPECT_FALSE(extract_thumb(tools, clips_->clip, path(QStringLiteral("t.jpg")), 132, 300ms));
  QFile log(log_path());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // A single line means a single run. The fallback to the clip's start is for a run that ends
  // without a picture; after a time-out it would only hang for as long again.
  EXPECT_EQ(log.readAll(), QByteArray("run\n"));
}

TEST_F(ExtractTest, FailuresGiveNoPicture) {
  // The first group needs no working ffmpeg: the program path leads nowhere, so each function has
  // to report the failed start through its empty result.
  FFmpegTools missing;
  missing.ffmpeg = path(QStringLiteral("no-such-ffmpeg"));
  const QString out = path(QStringLiteral("x.jpg"));
  EXPECT_FALSE(extract_first_frame(missing, clips_->clip, out));
  EXPECT_TRUE(extract_frames(missing, clips_->clip, path(QStringLiteral("f"))).isEmpty());
  EXPECT_FALSE(extract_thumb(missing, clips_->clip, out));
  EXPECT_FALSE(extract_first_frame(FFmpegTools{}, clips_->clip, out));

  // A file ffmpeg cannot read.
  const QString junk = path(QStringLiteral("junk.mp4"));
  // The file exists but holds only the text "old", so here ffmpeg does start and then fails while
  // reading its input.
  touch(junk);
  const FFmpegTools tools = fixtures::system_tools();
  EXPECT_FALSE(extract_first_frame(tools, junk, out));
  EXPECT_TRUE(extract_frames(tools, junk, path(QStringLiteral("f"))).isEmpty());
  EXPECT_FALSE(extract_thumb(tools, junk, out));
  // All single-picture calls so far shared this output path, so one check shows that none of them
  // left a partial file.
  EXPECT_FALSE(QFileInfo::exists(out));

  // A hanging ffmpeg is killed at the time-out.
  FFmpegTools hanging;
  // The 300 ms limit is passed to both calls below, so that the test does not wait for the default
  // time-out.
  hanging.ffmpeg = fixtures::hanging_tool(dir.path(), QStringLiteral("ffmpeg-hangs"));
  EXPECT_FALSE(extract_first_frame(hanging, clips_->clip, out, 1.0, 300ms));
  EXPECT_TRUE(
      extract_frames(hanging, clips_->clip, path(QStringLiteral("f")), 2, 0, 64, 300ms).isEmpty());

  // An output folder that cannot be created: its parent is a file.
  EXPECT_FALSE(extract_first_frame(tools, clips_->clip, junk + QStringLiteral("/x.jpg")));
  EXPECT_TRUE(extract_frames(tools, clips_->clip, junk + QStringLiteral("/f")).isEmpty());
  EXPECT_FALSE(extract_thumb(tools, clips_->clip, junk + QStringLiteral("/x.jpg")));
}
