// The command's planning in process: what each set of options resolves to, and what it refuses
// before anything is written.

#include "render_plan.h"
#include "render_options.h"
#include "render_reporter.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

using namespace Qt::StringLiterals;
using namespace cadrilumen;

namespace {

// Keeps what the planner logs instead of writing it.
class RecordingReporter : public RenderReporter {
 public:
  void log(const LogEntry& entry) override { lines.push_back(entry); }
  void command(const Job&, const QStringList&) override {}
  std::vector<LogEntry> lines;

 protected:
  void batch_started(const BatchStarted&) override {}
  void job_started(const JobStarted&) override {}
  void job_progress(const JobProgress&, const BatchRunner&) override {}
  void job_finished(const JobFinished&) override {}
  void batch_finished(const BatchFinished&) override {}
};

// GoogleTest builds a new fixture object for each test, so every test gets its own temporary tree.
// SetUp leaves `out` uncreated, which is what lets the tests assert that planning did not make it.
class RenderPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test works on a half-built
    // tree.
    ASSERT_TRUE(dir_.isValid());
    QDir().mkpath(path(u"in/sub"_s));
    QDir().mkpath(path(u"loose"_s));
    // The planner only lists videos; it never opens them.
    for (const QString& name : {u"in/a.mp4"_s, u"in/sub/b.mp4"_s, u"loose/z.mp4"_s,
                                u"loose/m.mp4"_s, u"loose/c.mp4"_s, u"in/notes.txt"_s}) {
      // Opening for writing is enough to create an empty file, and the destructor closes it.
      // `notes.txt` serves twice: the folder listing must pass over it, and naming it directly
      // must be refused.
      QFile file(path(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The frame is 180×320 with the rectangle 10,20 160×280 passed for its window. The ordering
    // test reads x 10 and width 160 back from the plan without giving `--window`.
    fixtures::make_frame_png(path(u"frame.png"_s), 180, 320, QRect(10, 20, 160, 280));
  }

  QString path(const QString& name) const { return dir_.filePath(name); }

  // The options after `render`, with the output folder, the test's ffmpeg and libx264.
  QStringList base(const QStringList& rest) const {
    // The ffmpeg option takes a folder, so `absolutePath()` drops the file name. The output path
    // is only named here; creating it would defeat the checks that it does not exist.
    return QStringList{u"--output"_s,     path(u"out"_s),
                       u"--encoder"_s,    u"libx264"_s,
                       u"--ffmpeg-dir"_s, QFileInfo(fixtures::system_ffmpeg()).absolutePath()} +
           rest;
  }

  RunPlan plan(const QStringList& rest) {
    // Parsing and planning run as one step, so a refusal from either reaches the test as the same
    // exception.
    return plan_run(parse_render_options(base(rest)), reporter_);
  }

  QTemporaryDir dir_;
  RecordingReporter reporter_;
};

TEST_F(RenderPlanTest, RefusalsNameTheOptionAndCreateNoOutputFolder) {
  struct Case {
    QStringList rest;
    QString message;
  };
  // Each case pairs its options with the whole message expected. In the window case, x 100 plus
  // width 100 reaches 200 in a frame 180 wide, and y 100 plus height 300 reaches 400 of 320. The
  // empty watermark text is a given but empty value, and it gets its own message rather than the
  // "Nada a fazer" one.
  const std::vector<Case> cases = {
      {{u"--wm-opacity"_s, u"0.5"_s, u"--frame"_s, path(u"frame.png"_s), path(u"in"_s)},
       u"--wm-opacity: não há marca d'água (use --watermark ou --watermark-text)"_s},
      {{u"--field"_s, u"a=b"_s, path(u"in"_s)}, u"--field: use junto com --library ID"_s},
      {{u"--cut-window"_s, path(u"in"_s)},
       u"--cut-window: não há moldura (use --frame, --library ou um preset com moldura)"_s},
      {{path(u"in"_s)},
       u"Nada a fazer: escolha uma moldura (--frame ou --library) ou uma marca d'água "
       "(--watermark ou --watermark-text)."_s},
      {{u"--library"_s, u"nope"_s, path(u"in"_s)},
       u"--library: a moldura 'nope' não existe na biblioteca (existem: social, manchete, "
       "legenda, celular, enquete)"_s},
      {{u"--frame"_s, path(u"frame.png"_s), u"--window"_s, u"100,100,100,300"_s, path(u"in"_s)},
       u"--window: o retângulo 100,100,100,300 não cabe na moldura de 180×320"_s},
      {{u"--watermark-text"_s, QString(), path(u"in"_s)},
       u"--watermark-text: o texto da marca d'água está vazio; digite um texto."_s},
      {{u"--frame"_s, path(u"frame.png"_s), path(u"in/notes.txt"_s)},
       fixtures::native(path(u"in/notes.txt"_s)) +
           u": não é um vídeo (extensões aceitas: .avi, .m4v, .mkv, .mov, .mp4, .webm)"_s},
      {{u"--frame"_s, path(u"frame.png"_s), path(u"nothing"_s)},
       u"entrada não encontrada: "_s + fixtures::native(path(u"nothing"_s))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest.join(u' ').toStdString());
    try {
      plan(c.rest);
      // Reached only when nothing was thrown. The failure is not fatal, so the folder check and
      // the remaining cases still run.
      ADD_FAILURE() << "planned";
    } catch (const UsageError& error) {
      EXPECT_EQ(error.message(), c.message);
    }
    // All cases share one temporary tree, so a folder created by one case also fails this check
    // for those after it.
    EXPECT_FALSE(QFileInfo::exists(path(u"out"_s)));
  }
}

TEST_F(RenderPlanTest, FolderAndFilesAreNumberedInPathOrderAndShardedAlike) {
  // The inputs are given out of order, with the folder between loose files, so keeping the
  // command-line order would fail the comparison below.
  const QStringList inputs{path(u"loose/z.mp4"_s), path(u"loose/c.mp4"_s), path(u"in"_s),
                           path(u"loose/m.mp4"_s)};
  const RunPlan whole = plan(QStringList{u"--frame"_s, path(u"frame.png"_s)} + inputs);
  std::vector<QString> sources;
  for (const Job& job : whole.jobs) {
    sources.push_back(QFileInfo(job.src).fileName());
  }
  // The folder first, mirrored; then the loose files from their root, by name.
  EXPECT_EQ(sources,
            (std::vector<QString>{u"a.mp4"_s, u"b.mp4"_s, u"c.mp4"_s, u"m.mp4"_s, u"z.mp4"_s}));
  // The path below `in` is kept and `in` itself is dropped, giving `out/sub/b.mp4`; a loose file
  // lands directly in `out`.
  EXPECT_EQ(whole.jobs[1].dst, path(u"out/sub/b.mp4"_s));
  EXPECT_EQ(whole.jobs[4].dst, path(u"out/z.mp4"_s));
  ASSERT_TRUE(whole.settings.frame.has_value());
  EXPECT_EQ(whole.settings.frame->x, 10);
  EXPECT_EQ(whole.settings.frame->w, 160);
  EXPECT_EQ(whole.settings.encode.encoder, u"libx264"_s);

  // Of the five jobs a, b, c, m, z, shard 2/2 takes the second and fourth: b and m.
  const RunPlan second =
      plan(QStringList{u"--frame"_s, path(u"frame.png"_s), u"--shard"_s, u"2/2"_s} + inputs);
  ASSERT_EQ(second.jobs.size(), 2U);
  EXPECT_EQ(second.jobs[0].src, whole.jobs[1].src);
  // The index counts from 1 within the shard: b and m are 1 and 2 here, not their places 2 and 4
  // in the whole list.
  EXPECT_EQ(second.jobs[0].index, 1);
  EXPECT_EQ(second.jobs[1].src, whole.jobs[3].src);
  EXPECT_EQ(second.jobs[1].index, 2);
  EXPECT_FALSE(QFileInfo::exists(path(u"out"_s)));
}

}  // namespace
