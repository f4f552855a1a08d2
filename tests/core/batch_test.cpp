#include "core/batch.h"
#include "core/log_text.h"
#include "core/renderer.h"

#include "core/scanner.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <tlhelp32.h>
#endif

using namespace Qt::StringLiterals;

namespace cadrilumen {

void PrintTo(JobStatus status, std::ostream* out) {
  *out << status_text(status).toStdString();
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Received {
  Event event;
};

template <typename T>
const T* as(const Event& event) {
  return std::get_if<T>(&event);
}

// Takes events as they come (polling every millisecond) until BatchFinished; `on_event` runs on
// each one as it is taken, as the UI thread would. The deadline only keeps a broken runner from
// hanging the suite.
std::vector<Received> drain_batch(EventQueue& queue,
                                  const std::function<void(const Event&)>& on_event = {}) {
  std::vector<Received> received;
  const auto deadline = Clock::now() + 120s;
  while (Clock::now() < deadline) {
    std::optional<Event> event = queue.try_take();
    if (!event) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    received.push_back({*event});
    if (on_event) {
      on_event(*event);
    }
    if (as<BatchFinished>(*event)) {
      return received;
    }
  }
  ADD_FAILURE() << "the batch did not finish";
  return received;
}

std::vector<Event> drain_now(EventQueue& queue) {
  std::vector<Event> events;
  while (std::optional<Event> event = queue.try_take()) {
    events.push_back(*event);
  }
  return events;
}

QString stats_text(const BatchStats& s) {
  return QStringLiteral("total=%1 done=%2 failed=%3 skipped=%4 cancelled=%5")
      .arg(s.total)
      .arg(s.done)
      .arg(s.failed)
      .arg(s.skipped)
      .arg(s.cancelled);
}

// One line per event; a job's intermediate progress events fold into one "progress" line, so
// that the sequence does not depend on how many of them the throttle let through.
QStringList shape(const std::vector<Received>& received) {
  QStringList lines;
  for (const Received& r : received) {
    QString line;
    if (const auto* e = as<LogLine>(r.event)) {
      line = QStringLiteral("log %1: %2").arg(e->level, e->text);
    } else if (const auto* e = as<BatchStarted>(r.event)) {
      line = QStringLiteral("batch started %1").arg(e->total);
    } else if (const auto* e = as<JobStarted>(r.event)) {
      line = QStringLiteral("job %1/%2 %3").arg(e->index).arg(e->total).arg(e->name);
    } else if (const auto* e = as<JobProgress>(r.event)) {
      line = e->fraction < 1.0 ? QStringLiteral("progress %1").arg(e->index)
                               : QStringLiteral("progress %1 complete, overall %2")
                                     .arg(e->index)
                                     .arg(e->overall, 0, 'f', 3);
    } else if (const auto* e = as<JobFinished>(r.event)) {
      line = QStringLiteral("finished %1/%2 %3 %4")
                 .arg(e->index)
                 .arg(e->total)
                 .arg(e->name, status_text(e->status));
      if (e->error && e->status != JobStatus::FAILED) {
        line += QStringLiteral(" (error: %1)").arg(*e->error);
      }
      if (e->status == JobStatus::FAILED) {
        line += QStringLiteral(": ") + e->error.value_or(QString());
      }
    } else if (const auto* e = as<BatchFinished>(r.event)) {
      line = QStringLiteral("batch finished %1 cancelled=%2")
                 .arg(stats_text(e->stats), e->cancelled ? u"true"_s : u"false"_s);
    }
    if (lines.isEmpty() || lines.back() != line || !line.startsWith(QLatin1String("progress"))) {
      lines.append(line);
    }
  }
  return lines;
}

template <typename T>
std::vector<T> all_of(const std::vector<Received>& received) {
  std::vector<T> found;
  for (const Received& r : received) {
    if (const T* e = as<T>(r.event)) {
      found.push_back(*e);
    }
  }
  return found;
}

// Names of this process's threads that start with "render-" (Linux only).
// The names of this process's threads that start with "render-".
#if defined(Q_OS_WIN)
QSet<QString> render_thread_names() {
  // GetThreadDescription, looked up as the batch looks up its counterpart.
  using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  static const auto get_thread_description = [] {
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
    return reinterpret_cast<GetThreadDescriptionFunction>(reinterpret_cast<void (*)()>(found));
  }();
  QSet<QString> names;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (get_thread_description == nullptr || snapshot == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "the threads of the process cannot be listed with their names";
    return names;
  }
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) {
      continue;
    }
    const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    if (thread == nullptr) {
      continue;
    }
    PWSTR description = nullptr;
    if (SUCCEEDED(get_thread_description(thread, &description)) && description != nullptr) {
      const QString name = QString::fromWCharArray(description);
      if (name.startsWith(QLatin1String("render-"))) {
        names.insert(name);
      }
      LocalFree(description);
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return names;
}
#else
QSet<QString> render_thread_names() {
  QSet<QString> names;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
    if (comm.open(QIODevice::ReadOnly)) {
      const QString name = QString::fromUtf8(comm.readAll()).trimmed();
      if (name.startsWith(QLatin1String("render-"))) {
        names.insert(name);
      }
    }
  }
  return names;
}
#endif

const QString kSkippedNotice =
    QStringLiteral("log warn: 1 arquivo(s) já existem na saída e foram pulados.");
const QString kPauseNotice = QStringLiteral("log warn: Fila pausada — o arquivo atual termina.");
const QString kResumeNotice = QStringLiteral("log info: Fila retomada.");
const QString kCancelNotice =
    QStringLiteral("log warn: Cancelando… interrompendo o que está em andamento.");

// Fake ffmpeg and ffprobe in a temporary folder whose path marks every process they start.
// The fake ffmpeg writes a partial file to its last argument, reports progress in blocks of
// two keys (as ffmpeg repeats one instant under several keys) over `blocks` pauses, then
// completes the file past 1024 bytes; a source whose name contains "broken" fails at once.
// The probed duration is one block longer than the reported times, so only the final calls
// reach 1.0.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    frame_ = fixtures::make_frame_png(path(QStringLiteral("frame.png")), 720, 1280,
                                      QRect(0, 0, 720, 1280));
    use_fake(9, 0.1);
  }

  void use_fake(int blocks, double pause_seconds) {
    const QString tools = dir_.filePath(QStringLiteral("tools"));
    const qint64 step_us = 2'000'000 / (blocks + 1);
    const QString out = QStringLiteral("{out}");
    fixtures::FakeTool ffmpeg;
    ffmpeg.when_text(QStringLiteral("broken"))
        .print_error(QStringLiteral("Invalid data found\n"))
        .exit(1)
        .otherwise()
        .write(out, QStringLiteral("partial"));
    for (int i = 1; i <= blocks; ++i) {
      ffmpeg
          .print(QStringLiteral("out_time_us=%1\nout_time_ms=%1\nprogress=continue\n")
                     .arg(i * step_us))
          .sleep(pause_seconds);
    }
    ffmpeg.fill(out, 4096)
        .print(QStringLiteral("progress=end\n"))
        .install(tools, QStringLiteral("ffmpeg"));
    fixtures::fake_tool(tools, QStringLiteral("ffprobe"),
                        QStringLiteral("{\"streams\": [{\"codec_type\": \"video\", \"width\": "
                                       "720, \"height\": 1280}], \"format\": {\"duration\": "
                                       "\"2.0\"}}"));
    tools_ = FFmpegTools{QDir(tools).filePath(fixtures::program_name(QStringLiteral("ffmpeg"))),
                         QDir(tools).filePath(fixtures::program_name(QStringLiteral("ffprobe"))),
                         QStringLiteral("ffmpeg (falso)")};
  }

  // Jobs for sources IN/<name> with outputs in OUT; `skipped` names get an existing output.
  std::vector<Job> jobs(const QStringList& names, const QStringList& skipped = {}) {
    for (const QString& name : names) {
      write(QStringLiteral("IN/") + name);
    }
    for (const QString& name : skipped) {
      write(QStringLiteral("OUT/") + QFileInfo(name).completeBaseName() + QStringLiteral(".mp4"));
    }
    return build_jobs(path(QStringLiteral("IN")), path(QStringLiteral("OUT")));
  }
  // Jobs for every source in IN, existing outputs in OUT rendered again.
  std::vector<Job> re_render_jobs() const {
    return build_jobs(path(QStringLiteral("IN")), path(QStringLiteral("OUT")), true,
                      /*skip_existing=*/false);
  }
  QStringList numbered(int count) const {
    QStringList names;
    for (int i = 1; i <= count; ++i) {
      names.append(QStringLiteral("v%1.mp4").arg(i, 2, 10, QLatin1Char('0')));
    }
    return names;
  }
  RenderSettings settings(int workers) const {
    RenderSettings s;
    s.input_dir = path(QStringLiteral("IN"));
    s.output_dir = path(QStringLiteral("OUT"));
    s.frame = FrameConfig{frame_, 720, 1280, 0, 0, 720, 1280};
    s.workers = workers;
    return s;
  }

  QString path(const QString& relative) const { return dir_.filePath(relative); }
  void write(const QString& relative) const {
    QDir().mkpath(QFileInfo(path(relative)).path());
    QFile file(path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("source");
  }
  // Every file in OUT, hidden partial files included.
  QStringList output_files() const {
    QStringList files;
    QDirIterator it(path(QStringLiteral("OUT")), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      files.append(QDir(path(QStringLiteral("OUT"))).relativeFilePath(it.next()));
    }
    files.sort();
    return files;
  }
  int fake_processes() const { return fixtures::count_processes(dir_.path()); }

  QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/cl-batch-XXXXXX")};
  QString frame_;
  FFmpegTools tools_;
  EventQueue queue_;
};

TEST_F(BatchTest, EventSequenceWithOneSkippedJob) {
  // When the runner's progress callback was first entered and last left with each fraction of
  // a job: the progress event it sent for that fraction, if any, left between the two. Written
  // by the one worker, read once the batch is over.
  struct Calls {
    Clock::time_point first_entered;
    Clock::time_point last_left;
  };
  std::map<std::pair<int, double>, Calls> calls;
  const BatchRunner::RenderFunction render =
      [&calls](const FFmpegTools& tools, const Job& job, const RenderSettings& settings,
               const ProgressCallback& on_progress, const Signal* cancel) {
        const ProgressCallback timed = [&](double fraction) {
          const Clock::time_point entered = Clock::now();
          on_progress(fraction);
          const auto it = calls.try_emplace({job.index, fraction}, Calls{entered, entered}).first;
          it->second.last_left = Clock::now();
        };
        return render_job(tools, job, settings, timed, cancel);
      };
  BatchRunner runner(tools_, queue_, render);
  ASSERT_TRUE(runner.start(jobs({u"a.mp4"_s, u"b.mp4"_s, u"c.mp4"_s}, {u"b.mp4"_s}), settings(1)));
  const std::vector<Received> received = drain_batch(queue_);

  const QStringList expected = {
      kSkippedNotice,
      u"batch started 2"_s,
      u"job 1/2 a.mp4"_s,
      u"progress 1"_s,
      u"progress 1 complete, overall 0.500"_s,
      u"finished 1/2 a.mp4 done"_s,
      u"progress 1 complete, overall 0.500"_s,
      u"job 3/2 c.mp4"_s,
      u"progress 3"_s,
      u"progress 3 complete, overall 1.000"_s,
      u"finished 3/2 c.mp4 done"_s,
      u"progress 3 complete, overall 1.000"_s,
      u"batch finished total=2 done=2 failed=0 skipped=1 cancelled=0 cancelled=false"_s,
  };
  EXPECT_EQ(shape(received), expected);
  EXPECT_EQ(output_files(), QStringList({u"a.mp4"_s, u"b.mp4"_s, u"c.mp4"_s}));
  EXPECT_GT(all_of<BatchFinished>(received).back().stats.elapsed, 0.0);

  // Per job: fractions never fall (ffmpeg reports each instant up to three times, and on a busy
  // machine two of those can be PROGRESS_INTERVAL apart), the overall figure counts finished
  // jobs plus the job in flight, and two progress events are at least PROGRESS_INTERVAL apart
  // unless the second is 1.0.
  std::map<int, JobProgress> previous;
  for (const Received& r : received) {
    const auto* progress = as<JobProgress>(r.event);
    if (!progress) {
      continue;
    }
    const double finished_before = progress->index == 1 ? 0.0 : 1.0;
    if (progress->fraction < 1.0) {
      EXPECT_NEAR(progress->overall, (finished_before + progress->fraction) / 2, 1e-9);
    }
    if (const auto it = previous.find(progress->index);
        it != previous.end() && progress->fraction < 1.0) {
      EXPECT_GE(progress->fraction, it->second.fraction);
      EXPECT_GE(calls.at({progress->index, progress->fraction}).last_left -
                    calls.at({progress->index, it->second.fraction}).first_entered,
                BatchRunner::PROGRESS_INTERVAL);
    }
    previous.insert_or_assign(progress->index, *progress);
  }
  const std::vector<Job> after = runner.jobs();
  EXPECT_EQ(after[0].status, JobStatus::DONE);
  EXPECT_EQ(after[1].status, JobStatus::SKIPPED);
  EXPECT_GT(after[2].duration, 0.0);
  EXPECT_FALSE(runner.is_running());
}

TEST_F(BatchTest, OnlySkippedJobsStartNothing) {
  BatchRunner runner(tools_, queue_);
  EXPECT_FALSE(runner.start(jobs({u"a.mp4"_s}, {u"a.mp4"_s}), settings(2)));
  EXPECT_FALSE(runner.is_running());
  std::vector<Received> received;
  for (const Event& event : drain_now(queue_)) {
    received.push_back({event});
  }
  EXPECT_EQ(shape(received),
            QStringList({kSkippedNotice, u"log warn: Nada para renderizar."_s,
                         u"batch finished total=0 done=0 failed=0 skipped=1 cancelled=0 "_s
                         u"cancelled=false"_s}));
  EXPECT_TRUE(render_thread_names().isEmpty());
  EXPECT_EQ(fake_processes(), 0);
}

TEST_F(BatchTest, StartWhileRunningIsRefusedSilently) {
  BatchRunner runner(tools_, queue_);
  std::vector<Job> batch = jobs({u"a.mp4"_s, u"b.mp4"_s}, {u"b.mp4"_s});
  ASSERT_TRUE(runner.start(batch, settings(1)));
  bool refused = false;
  const std::vector<Received> received = drain_batch(queue_, [&](const Event& event) {
    if (as<JobStarted>(event)) {
      refused = !runner.start(batch, settings(4));
    }
  });
  EXPECT_TRUE(refused);
  EXPECT_EQ(shape(received).count(kSkippedNotice), 1);
  EXPECT_EQ(all_of<BatchStarted>(received).size(), 1u);
  EXPECT_EQ(all_of<JobStarted>(received).size(), 1u);
  EXPECT_TRUE(drain_now(queue_).empty());
  // Once idle, the same runner takes another batch.
  ASSERT_TRUE(runner.start(jobs({u"c.mp4"_s}), settings(1)));
  EXPECT_EQ(all_of<JobFinished>(drain_batch(queue_)).size(), 1u);
}

TEST_F(BatchTest, WorkerCountIsClampedToOneToFour) {
  struct Case {
    int workers;
    int jobs;
    QSet<QString> threads;
  };
  const std::vector<Case> cases = {
      {0, 2, {u"render-1"_s}},
      {2, 3, {u"render-1"_s, u"render-2"_s}},
      {9, 6, {u"render-1"_s, u"render-2"_s, u"render-3"_s, u"render-4"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("workers " + std::to_string(c.workers));
    QDir(path(QStringLiteral("IN"))).removeRecursively();
    QDir(path(QStringLiteral("OUT"))).removeRecursively();
    EventQueue queue;
    BatchRunner runner(tools_, queue);
    ASSERT_TRUE(runner.start(jobs(numbered(c.jobs)), settings(c.workers)));
    // A JobStarted is sent by the worker that took the job, after it was named and before its
    // render of at least a second: the names seen then are those of the threads running jobs.
    QSet<QString> seen;
    const std::vector<Received> received = drain_batch(queue, [&](const Event& event) {
      if (as<JobStarted>(event)) {
        seen.unite(render_thread_names());
      }
    });
    EXPECT_EQ(seen, c.threads);
    EXPECT_EQ(all_of<BatchFinished>(received).back().stats.done, c.jobs);
  }
}

TEST_F(BatchTest, FailingJobCountsAndTheBatchGoesOn) {
  BatchRunner runner(tools_, queue_);
  ASSERT_TRUE(runner.start(jobs({u"a.mp4"_s, u"b_broken.mp4"_s, u"c.mp4"_s}), settings(1)));
  const std::vector<Received> received = drain_batch(queue_);
  const std::vector<JobFinished> finished = all_of<JobFinished>(received);
  ASSERT_EQ(finished.size(), 3u);
  EXPECT_EQ(finished[1].status, JobStatus::FAILED);
  EXPECT_EQ(finished[1].error, QStringLiteral("Invalid data found"));
  EXPECT_EQ(finished[2].status, JobStatus::DONE);
  EXPECT_EQ(stats_text(all_of<BatchFinished>(received).back().stats),
            u"total=3 done=2 failed=1 skipped=0 cancelled=0"_s);
  EXPECT_EQ(output_files(), QStringList({u"a.mp4"_s, u"c.mp4"_s}));
}

// Fakes that write each probe's and each encode's start and end to one log, in the order they
// happen, for the sources v01, v02, ... (a name with "broken" fails its probe). The encode of
// each but the last waits until the next source's probe has ended (so a runner that probes
// only just before each encode stalls), and `after_first` steps end the first encode.
class ProbeAheadTest : public BatchTest {
 protected:
  void install_logging_fakes(int count,
                             const std::function<void(fixtures::FakeTool&)>& after_first = {}) {
    const QString tools = path(QStringLiteral("tools"));
    fixtures::FakeTool ffprobe;
    ffprobe.always()
        .append(log_, QStringLiteral("probe start {out}\n"))
        .when_text(QStringLiteral("broken"))
        .print_error(QStringLiteral("moov atom not found\n"))
        .append(log_, QStringLiteral("probe end {out}\n"))
        .exit(1)
        .otherwise()
        .print(QStringLiteral("{\"streams\": [{\"codec_type\": \"video\", \"width\": 720, "
                              "\"height\": 1280}], \"format\": {\"duration\": \"2.0\"}}"))
        .write(QStringLiteral("{out}.probed"), QStringLiteral("1"))
        .append(log_, QStringLiteral("probe end {out}\n"))
        .install(tools, QStringLiteral("ffprobe"));
    fixtures::FakeTool ffmpeg;
    const auto encode = [this](fixtures::FakeTool& fake) -> fixtures::FakeTool& {
      return fake.write(QStringLiteral("{out}"), QStringLiteral("partial"))
          .sleep(0.05)
          .fill(QStringLiteral("{out}"), 4096)
          .print(QStringLiteral("progress=end\n"));
    };
    for (int n = 1; n <= count; ++n) {
      const QString name = source_name(n);
      ffmpeg.when_text(name).append(log_, QStringLiteral("encode start %1\n").arg(name));
      if (n < count) {
        ffmpeg.wait_for(
            path(QStringLiteral("IN/") + source_name(n + 1) + QStringLiteral(".probed")));
      }
      encode(ffmpeg);
      if (n == 1 && after_first) {
        after_first(ffmpeg);
      }
      ffmpeg.append(log_, QStringLiteral("encode end %1\n").arg(name));
    }
    encode(ffmpeg.otherwise());
    ffmpeg.install(tools, QStringLiteral("ffmpeg"));
  }

  static QString source_name(int n) {
    return QStringLiteral("v%1.mp4").arg(n, 2, 10, QLatin1Char('0'));
  }

  // The log's lines as "probe start v01.mp4", sources only (not the frame's).
  QStringList logged() const {
    QFile file(log_);
    if (!file.open(QIODevice::ReadOnly)) {
      return {};
    }
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
      const QStringList words = line.split(u' ');
      const QString name = QFileInfo(words.mid(2).join(u' ')).fileName();
      if (name.startsWith(u'v')) {
        lines.append(words[0] + u' ' + words[1] + u' ' + name);
      }
    }
    return lines;
  }

  QString log_ = path(QStringLiteral("order.log"));
};

// One worker: each source is probed once, and the probe of the next source has ended before the
// current encode ends, so that no probe stands between two encodes; two workers probe each
// source once as well, whichever of worker and prober comes first.
TEST_F(ProbeAheadTest, NextSourceIsProbedWhileTheCurrentOneEncodes) {
  constexpr int kCount = 4;
  for (const int workers : {1, 2}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    QFile::remove(log_);
    QDir(path(QStringLiteral("IN"))).removeRecursively();
    QDir(path(QStringLiteral("OUT"))).removeRecursively();
    install_logging_fakes(kCount);
    BatchRunner runner(tools_, queue_);
    ASSERT_TRUE(runner.start(jobs(numbered(kCount)), settings(workers)));
    const std::vector<Received> received = drain_batch(queue_);
    EXPECT_EQ(all_of<BatchFinished>(received).back().stats.done, kCount);

    const QStringList lines = logged();
    for (int n = 1; n <= kCount; ++n) {
      const QString name = source_name(n);
      EXPECT_EQ(lines.count(u"probe start "_s + name), 1) << name.toStdString();
      EXPECT_EQ(lines.count(u"encode end "_s + name), 1) << name.toStdString();
      if (workers == 1 && n < kCount) {
        EXPECT_LT(lines.indexOf(u"probe end "_s + source_name(n + 1)),
                  lines.indexOf(u"encode end "_s + name))
            << lines.join(u'\n').toStdString();
        EXPECT_LT(lines.indexOf(u"encode end "_s + name),
                  lines.indexOf(u"encode start "_s + source_name(n + 1)));
      }
    }
    EXPECT_EQ(runner.lengths().size(), static_cast<std::size_t>(kCount));
  }
}

// What was probed ahead is not trusted blindly: a source rewritten after its probe is probed
// again when its render starts, and a source whose probe failed fails with ffprobe's own words
// while the batch goes on.
TEST_F(ProbeAheadTest, ChangedOrUnreadableSourceIsProbedAgainByItsRender) {
  install_logging_fakes(3, [this](fixtures::FakeTool& ffmpeg) {
    ffmpeg.append(path(QStringLiteral("IN/") + source_name(2)), QStringLiteral(" rewritten"));
  });
  std::vector<Job> queued = jobs(numbered(3));
  write(QStringLiteral("IN/v04_broken.mp4"));
  queued = build_jobs(path(QStringLiteral("IN")), path(QStringLiteral("OUT")));
  BatchRunner runner(tools_, queue_);
  ASSERT_TRUE(runner.start(queued, settings(1)));
  const std::vector<Received> received = drain_batch(queue_);
  const std::vector<JobFinished> finished = all_of<JobFinished>(received);
  ASSERT_EQ(finished.size(), 4u);
  EXPECT_EQ(finished[3].status, JobStatus::FAILED);
  EXPECT_EQ(finished[3].error,
            QStringLiteral("ffprobe falhou em v04_broken.mp4: moov atom not found"));
  EXPECT_EQ(all_of<BatchFinished>(received).back().stats.done, 3);

  const QStringList lines = logged();
  EXPECT_EQ(lines.count(u"probe start v01.mp4"_s), 1);
  EXPECT_EQ(lines.count(u"probe start v02.mp4"_s), 2);
  EXPECT_EQ(lines.count(u"probe start v03.mp4"_s), 1);
  EXPECT_GT(lines.lastIndexOf(u"probe start v02.mp4"_s), lines.indexOf(u"encode end v01.mp4"_s))
      << lines.join(u'\n').toStdString();
  EXPECT_LT(lines.lastIndexOf(u"probe end v02.mp4"_s), lines.indexOf(u"encode start v02.mp4"_s));
  EXPECT_EQ(runner.lengths().at(4), -1.0);
}

// render_job reports its own failures; an error that still escapes a render function fails
// that job with the error's text, leaves the job's earlier output as it was, and the batch goes
// on.
TEST_F(BatchTest, ErrorEscapingTheRenderFailsOnlyThatJob) {
  BatchRunner::RenderFunction render =
      [](const FFmpegTools& tools, const Job& job, const RenderSettings& settings,
         const ProgressCallback& on_progress, const Signal* cancel) {
        if (job.index == 1) {
          throw std::runtime_error("disco cheio em saída");
        }
        return render_job(tools, job, settings, on_progress, cancel);
      };
  BatchRunner runner(tools_, queue_, render);
  write(QStringLiteral("IN/a.mp4"));
  write(QStringLiteral("IN/b.mp4"));
  write(QStringLiteral("OUT/a.mp4"));
  const QByteArray earlier = fixtures::checksum(path(QStringLiteral("OUT/a.mp4")));
  ASSERT_TRUE(runner.start(re_render_jobs(), settings(1)));
  const std::vector<Received> received = drain_batch(queue_);
  const std::vector<JobFinished> finished = all_of<JobFinished>(received);
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(finished[0].status, JobStatus::FAILED);
  EXPECT_EQ(finished[0].error, QStringLiteral("disco cheio em saída"));
  EXPECT_EQ(finished[1].status, JobStatus::DONE);
  EXPECT_EQ(runner.jobs()[0].error, QStringLiteral("disco cheio em saída"));
  EXPECT_EQ(output_files(), QStringList({u"a.mp4"_s, u"b.mp4"_s}));
  EXPECT_EQ(fixtures::checksum(path(QStringLiteral("OUT/a.mp4"))), earlier);
}

// Re-rendering over finished outputs (the window's "Sim" to its question about existing
// outputs): a job that fails and one that is cancelled while it renders keep their earlier
// outputs byte for byte; only the partial files go.
TEST_F(BatchTest, FailedAndCancelledReRendersKeepTheEarlierOutputs) {
  use_fake(40, 0.3);
  QDir().mkpath(path(QStringLiteral("OUT")));
  for (const char* name : {"a.mp4", "b_broken.mp4"}) {
    write(QStringLiteral("IN/") + QString::fromLatin1(name));
    QFile earlier(path(QStringLiteral("OUT/") + QString::fromLatin1(name)));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write(QByteArray(3000, 'e') + name);
  }
  const QByteArray a_before = fixtures::checksum(path(QStringLiteral("OUT/a.mp4")));
  const QByteArray b_before = fixtures::checksum(path(QStringLiteral("OUT/b_broken.mp4")));
  BatchRunner runner(tools_, queue_);
  ASSERT_TRUE(runner.start(re_render_jobs(), settings(2)));
  const std::vector<Received> received = drain_batch(queue_, [&](const Event& event) {
    // a.mp4 is rendering (its partial file exists) and b_broken.mp4 has failed.
    if (const auto* progress = as<JobProgress>(event);
        progress && progress->index == 1 && runner.stats().failed == 1) {
      runner.cancel();
    }
  });
  const std::vector<JobFinished> finished = all_of<JobFinished>(received);
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(runner.jobs()[0].status, JobStatus::CANCELLED);
  EXPECT_EQ(runner.jobs()[1].status, JobStatus::FAILED);
  EXPECT_EQ(output_files(), QStringList({u"a.mp4"_s, u"b_broken.mp4"_s}));
  EXPECT_EQ(fixtures::checksum(path(QStringLiteral("OUT/a.mp4"))), a_before);
  EXPECT_EQ(fixtures::checksum(path(QStringLiteral("OUT/b_broken.mp4"))), b_before);
}

// A program killed during an earlier batch leaves hidden temporary files and their locks in
// folders that later renders of the same names may never visit (a new run folder each time).
// A batch's start removes the abandoned ones in every folder it writes, whatever their names;
// one whose lock is still held, and the folders it does not write, are left alone.
TEST_F(BatchTest, StartRemovesAbandonedTemporariesInEveryFolderItWrites) {
  const auto plant = [this](const QString& relative) {
    write(relative);
    write(relative + QStringLiteral(".lock"));
  };
  plant(QStringLiteral("OUT/.antigo.part-1a2b.mp4"));
  plant(QStringLiteral("OUT/sub/.outro.part-3c4d.mp4"));
  plant(QStringLiteral("OUT/sub/.vivo.part-5e6f.mp4"));
  plant(QStringLiteral("ELSEWHERE/.antigo.part-7a8b.mp4"));
  auto held = std::make_unique<fixtures::HeldLock>(
      path(QStringLiteral("OUT/sub/.vivo.part-5e6f.mp4.lock")));
  ASSERT_TRUE(held->held());

  BatchRunner runner(tools_, queue_);
  ASSERT_TRUE(runner.start(jobs({u"a.mp4"_s, u"sub/b.mp4"_s}), settings(1)));
  drain_batch(queue_);
  held.reset();
  EXPECT_EQ(output_files(), QStringList({u"a.mp4"_s, u"sub/.vivo.part-5e6f.mp4"_s,
                                         u"sub/.vivo.part-5e6f.mp4.lock"_s, u"sub/b.mp4"_s}));
  EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("ELSEWHERE/.antigo.part-7a8b.mp4.lock"))));
}

// A hardware attempt that fails and a CPU attempt that succeeds: the fraction starts again from
// 0 (the overall figure goes down), and the fallback notice comes before JobFinished.
TEST_F(BatchTest, CpuFallbackIsAnnouncedBeforeTheJobFinishes) {
  const BatchRunner::RenderFunction render =
      [](const FFmpegTools&, const Job&, const RenderSettings&, const ProgressCallback& on_progress,
         const Signal*) {
        on_progress(0.6);
        std::this_thread::sleep_for(BatchRunner::PROGRESS_INTERVAL + 10ms);
        on_progress(0.2);
        on_progress(1.0);
        return RenderResult{JobStatus::DONE, 1.5, std::nullopt, true};
      };
  BatchRunner runner(tools_, queue_, render);
  ASSERT_TRUE(runner.start(jobs({u"a.mp4"_s}), settings(1)));
  const std::vector<Received> received = drain_batch(queue_);
  EXPECT_EQ(shape(received),
            QStringList({u"batch started 1"_s, u"job 1/1 a.mp4"_s, u"progress 1"_s,
                         u"progress 1 complete, overall 1.000"_s,
                         u"log warn: a.mp4: a placa de vídeo falhou, refeito na CPU."_s,
                         u"finished 1/1 a.mp4 done"_s, u"progress 1 complete, overall 1.000"_s,
                         u"batch finished total=1 done=1 failed=0 skipped=0 cancelled=0 "_s
                         u"cancelled=false"_s}));
  std::vector<double> overall;
  for (const JobProgress& progress : all_of<JobProgress>(received)) {
    overall.push_back(progress.overall);
  }
  EXPECT_EQ(overall, std::vector<double>({0.6, 0.2, 1.0, 1.0}));
  EXPECT_DOUBLE_EQ(runner.jobs()[0].duration, 1.5);
}

TEST_F(BatchTest, PauseLetsRunningJobsFinishAndStartsNoNewOne) {
  BatchRunner runner(tools_, queue_);
  ASSERT_TRUE(runner.start(jobs(numbered(4)), settings(2)));
  std::vector<Received> received;
  int started = 0;
  // Pause as soon as both workers have a job, then wait for both jobs to finish.
  for (const auto deadline = Clock::now() + 60s;
       all_of<JobFinished>(received).size() < 2 && Clock::now() < deadline;) {
    std::optional<Event> event = queue_.try_take();
    if (!event) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    received.push_back({*event});
    if (as<JobStarted>(*event) && ++started == 2) {
      runner.pause();
      EXPECT_TRUE(runner.is_paused());
    }
  }
  ASSERT_EQ(all_of<JobFinished>(received).size(), 2u);
  // Paused with nothing rendering: the batch stays running and idle.
  std::this_thread::sleep_for(500ms);
  for (const Event& event : drain_now(queue_)) {
    received.push_back({event});
  }
  EXPECT_EQ(all_of<JobStarted>(received).size(), 2u);
  EXPECT_TRUE(runner.is_running());
  EXPECT_TRUE(runner.is_paused());
  EXPECT_EQ(runner.stats().done, 2);
  EXPECT_EQ(fake_processes(), 0);
  EXPECT_EQ(shape(received).count(kPauseNotice), 1);

  runner.pause();  // already paused: nothing
  runner.resume();
  EXPECT_FALSE(runner.is_paused());
  runner.resume();  // not paused: nothing
  const std::vector<Received> rest = drain_batch(queue_);
  EXPECT_EQ(shape(rest).front(), kResumeNotice);
  EXPECT_EQ(shape(rest).count(kResumeNotice), 1);
  EXPECT_EQ(all_of<JobStarted>(rest).size(), 2u);
  EXPECT_EQ(stats_text(all_of<BatchFinished>(rest).back().stats),
            u"total=4 done=4 failed=0 skipped=0 cancelled=0"_s);
}

// Paused during the last video (one worker) and during the last two (two workers): once the
// running files end there is nothing to wait for, and the batch ends as if never paused.
TEST_F(BatchTest, PausedBatchEndsWhenItsLastRunningFilesEnd) {
  for (const int workers : {1, 2}) {
    SCOPED_TRACE(workers);
    EventQueue queue;
    BatchRunner runner(tools_, queue);
    ASSERT_TRUE(runner.start(jobs(numbered(3)), settings(workers)));
    int started = 0;
    const std::vector<Received> received = drain_batch(queue, [&](const Event& event) {
      if (as<JobStarted>(event) && ++started == 3) {
        runner.pause();
        EXPECT_TRUE(runner.is_paused());
      }
    });
    ASSERT_FALSE(all_of<BatchFinished>(received).empty());
    EXPECT_FALSE(runner.is_running());
    EXPECT_FALSE(runner.is_paused());
    const BatchFinished end = all_of<BatchFinished>(received).back();
    EXPECT_FALSE(end.cancelled);
    EXPECT_EQ(stats_text(end.stats), u"total=3 done=3 failed=0 skipped=0 cancelled=0"_s);
    EXPECT_EQ(shape(received).count(kPauseNotice), 1);
    EXPECT_EQ(fake_processes(), 0);
    QDir(path(QStringLiteral("OUT"))).removeRecursively();
  }
}

// The renders see the worker count the batch runs with, so their filter graphs are sized for it:
// never more renders than jobs.
TEST_F(BatchTest, RendersAreToldTheWorkersTheBatchRunsWith) {
  struct Case {
    int workers;
    int jobs;
    int runs_with;
  };
  const Case cases[] = {{0, 2, 1}, {4, 1, 1}, {4, 2, 2}, {4, 6, 4}, {9, 6, 4}, {2, 6, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("workers " + std::to_string(c.workers) + ", jobs " + std::to_string(c.jobs));
    QDir(path(QStringLiteral("IN"))).removeRecursively();
    std::mutex mutex;
    std::set<int> told;
    const BatchRunner::RenderFunction render = [&](const FFmpegTools&, const Job&,
                                                   const RenderSettings& settings,
                                                   const ProgressCallback&, const Signal*) {
      const std::lock_guard lock(mutex);
      told.insert(settings.workers);
      return RenderResult{JobStatus::DONE, 0.0, std::nullopt, false};
    };
    EventQueue queue;
    BatchRunner runner(tools_, queue, render);
    ASSERT_TRUE(runner.start(jobs(numbered(c.jobs)), settings(c.workers)));
    drain_batch(queue);
    EXPECT_EQ(told, std::set<int>{c.runs_with});
  }
}

TEST(FilterGraphThreads, HalfTheCoresEachRenderLeavesUpToSix) {
  struct Case {
    int workers;
    int cores;
    int threads;
  };
  const Case cases[] = {{1, 2, 1},  {1, 7, 3},  {1, 8, 4},  {1, 15, 6}, {1, 64, 6},
                        {2, 15, 3}, {4, 15, 1}, {4, 32, 4}, {0, 8, 4},  {1, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(filter_graph_threads(c.workers, c.cores), c.threads)
        << c.workers << " workers on " << c.cores << " cores";
  }
}

TEST(WeightedFraction, EachJobWeighsItsMediaLength) {
  struct Case {
    const char* what;
    std::vector<double> done;
    std::vector<double> lengths;
    double expected;
  };
  const Case cases[] = {
      {"the short one of 2 s and 20 s ended", {1.0, 0.0}, {2.0, 20.0}, 2.0 / 22.0},
      {"and the long one half rendered", {1.0, 0.5}, {2.0, 20.0}, 12.0 / 22.0},
      {"no length known: by counts", {1.0, 0.0, 0.0, 0.0}, {0, 0, 0, 0}, 0.25},
      {"an unknown length weighs the mean of the known", {1.0, 0.0, 0.0}, {2.0, 6.0, 0}, 2.0 / 12},
      {"fractions out of range are clamped", {1.5, -1.0}, {1.0, 1.0}, 0.5},
      {"a file ffprobe cannot read weighs nothing", {0.5, 0.0, 0.0}, {4.0, -1.0, 0}, 0.25},
      {"nothing queued is done", {}, {}, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(weighted_fraction(c.done, c.lengths), c.expected, 1e-9) << c.what;
  }
}

// Clips of 2 s and 20 s at one worker, rendered at a steady pace on a clock the test keeps (a
// media second per second): once the short one ended, the estimate holds the long one's 20 s.
TEST_F(BatchTest, TimeLeftAfterTheShortClipHoldsTheLongOne) {
  const QString tools = path(QStringLiteral("tools"));
  fixtures::FakeTool ffprobe;
  ffprobe.when_text(QStringLiteral("long"))
      .print(QStringLiteral("{\"streams\": [{\"codec_type\": \"video\", \"width\": 720, "
                            "\"height\": 1280}], \"format\": {\"duration\": \"20.0\"}}"))
      .otherwise()
      .print(QStringLiteral("{\"streams\": [{\"codec_type\": \"video\", \"width\": 720, "
                            "\"height\": 1280}], \"format\": {\"duration\": \"2.0\"}}"))
      .install(tools, QStringLiteral("ffprobe"));
  BatchRunner* live = nullptr;
  BatchRunner runner(
      tools_, queue_,
      [&live](const FFmpegTools&, const Job& job, const RenderSettings&,
              const ProgressCallback& on_progress, const Signal*) {
        // The short clip waits for both lengths, so that the test does not race the probes.
        for (const auto deadline = Clock::now() + 60s;
             live->lengths().size() < 2 && Clock::now() < deadline;) {
          std::this_thread::sleep_for(5ms);
        }
        on_progress(0.5);
        on_progress(1.0);
        return RenderResult{JobStatus::DONE, job.name().contains(u"long"_s) ? 20.0 : 2.0, {}};
      });
  live = &runner;
  ASSERT_TRUE(runner.start(jobs({QStringLiteral("a_short.mp4"), QStringLiteral("b_long.mp4")}),
                           settings(1)));
  std::optional<double> left_after_short;
  drain_batch(queue_, [&](const Event& event) {
    if (const auto* progress = as<JobProgress>(event); progress && progress->index == 1) {
      const double now = 2.0 * progress->fraction;
      if (progress->fraction >= 1.0 && !left_after_short) {
        left_after_short = time_left(now, progress->overall);
      }
    }
  });
  EXPECT_EQ(runner.lengths(), (std::map<int, double>{{1, 2.0}, {2, 20.0}}));
  ASSERT_TRUE(left_after_short.has_value());
  EXPECT_NEAR(*left_after_short, 20.0, 0.3 * 20.0);
}

TEST_F(BatchTest, CancelWhilePausedWakesTheWorkersAndEndsTheBatch) {
  BatchRunner runner(tools_, queue_);
  ASSERT_TRUE(runner.start(jobs(numbered(5)), settings(2)));
  int started = 0;
  int finished = 0;
  bool running_when_finished = true;
  const std::vector<Received> received = drain_batch(queue_, [&](const Event& event) {
    if (as<JobStarted>(event) && ++started == 2) {
      runner.pause();
    }
    if (as<JobFinished>(event) && ++finished == 2) {
      EXPECT_TRUE(runner.is_paused());
      runner.cancel();
      EXPECT_FALSE(runner.is_paused());
    }
    if (as<BatchFinished>(event)) {
      running_when_finished = runner.is_running();
    }
  });
  EXPECT_FALSE(running_when_finished);
  EXPECT_EQ(all_of<JobStarted>(received).size(), 2u);
  const BatchFinished end = all_of<BatchFinished>(received).back();
  EXPECT_TRUE(end.cancelled);
  EXPECT_EQ(stats_text(end.stats), u"total=5 done=2 failed=0 skipped=0 cancelled=3"_s);
  const std::vector<Job> after = runner.jobs();
  for (std::size_t i = 2; i < after.size(); ++i) {
    EXPECT_EQ(after[i].status, JobStatus::PENDING) << "discarded jobs keep their status";
  }
  EXPECT_EQ(shape(received).count(kCancelNotice), 1);
}

// A cancelled render that ends at once races the UI thread's cancel notice: the batch may
// end right after the cancel, but BatchFinished still comes after the notice. Repeated,
// because the race is lost only now and then.
TEST_F(BatchTest, CancelNoticeComesBeforeBatchFinished) {
  const BatchRunner::RenderFunction render = [](const FFmpegTools&, const Job&,
                                                const RenderSettings&, const ProgressCallback&,
                                                const Signal* cancel) {
    cancel->wait();
    return RenderResult{JobStatus::CANCELLED, 0.0, std::nullopt, false};
  };
  Job job;
  job.index = 1;
  job.src = path(QStringLiteral("IN/a.mp4"));
  job.dst = path(QStringLiteral("OUT/a.mp4"));
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EventQueue queue;
    BatchRunner runner(tools_, queue, render);
    ASSERT_TRUE(runner.start({job, job}, settings(1)));
    const QStringList events = shape(drain_batch(queue, [&](const Event& event) {
      if (as<JobStarted>(event)) {
        runner.cancel();
      }
    }));
    ASSERT_TRUE(events.contains(kCancelNotice)) << events.join(u'\n').toStdString();
    EXPECT_TRUE(drain_now(queue).empty());
  }
}

TEST_F(BatchTest, CancelStopsRunningRendersAndDiscardsTheQueue) {
  use_fake(40, 0.3);  // renders that last far longer than the test needs
  BatchRunner runner(tools_, queue_);
  ASSERT_TRUE(runner.start(jobs(numbered(10)), settings(2)));
  QSet<int> rendering;
  int cancelled_right_after = -1;
  bool running_when_finished = true;
  const std::vector<Received> received = drain_batch(queue_, [&](const Event& event) {
    // Both renders have written their first progress, so both partial files exist.
    if (const auto* progress = as<JobProgress>(event); progress && cancelled_right_after < 0) {
      rendering.insert(progress->index);
      if (rendering.size() == 2) {
        EXPECT_EQ(fake_processes(), 2);
        runner.cancel();
        cancelled_right_after = runner.stats().cancelled;
        runner.cancel();  // already cancelling: nothing more
        runner.pause();   // cancelling: no pause
        EXPECT_FALSE(runner.is_paused());
      }
    }
    if (as<BatchFinished>(event)) {
      running_when_finished = runner.is_running();
    }
  });
  EXPECT_EQ(cancelled_right_after, 8);
  const std::vector<JobFinished> finished = all_of<JobFinished>(received);
  ASSERT_EQ(finished.size(), 2u);
  for (const JobFinished& job : finished) {
    EXPECT_EQ(job.status, JobStatus::CANCELLED);
    EXPECT_FALSE(job.error.has_value());
  }
  const BatchFinished end = all_of<BatchFinished>(received).back();
  EXPECT_TRUE(end.cancelled);
  EXPECT_EQ(stats_text(end.stats), u"total=10 done=0 failed=0 skipped=0 cancelled=10"_s);
  EXPECT_FALSE(running_when_finished);
  EXPECT_EQ(shape(received).count(kCancelNotice), 1);
  // The overall figure jumps with the discarded jobs and reaches 1.0 (the two workers' last
  // events may arrive in either order).
  const std::vector<JobProgress> progress = all_of<JobProgress>(received);
  const auto after_cancel = std::find_if(progress.begin(), progress.end(),
                                         [](const JobProgress& p) { return p.fraction == 1.0; });
  ASSERT_NE(after_cancel, progress.end());
  EXPECT_GE(after_cancel->overall, 0.8);
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(),
                          [](const JobProgress& p) { return p.overall == 1.0; }));
  EXPECT_EQ(fake_processes(), 0);
  EXPECT_EQ(output_files(), QStringList());
  EXPECT_TRUE(drain_now(queue_).empty());
}

TEST_F(BatchTest, DestroyingARunningRunnerStopsEverything) {
  use_fake(40, 0.3);
  auto runner = std::make_unique<BatchRunner>(tools_, queue_);
  ASSERT_TRUE(runner->start(jobs(numbered(4)), settings(2)));
  QSet<int> rendering;
  while (rendering.size() < 2) {
    if (std::optional<Event> event = queue_.try_take()) {
      if (const auto* progress = as<JobProgress>(*event)) {
        rendering.insert(progress->index);
      }
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  runner.reset();
  EXPECT_EQ(fake_processes(), 0);
  EXPECT_EQ(output_files(), QStringList());
  std::vector<Event> rest = drain_now(queue_);
  ASSERT_FALSE(rest.empty());
  ASSERT_TRUE(as<BatchFinished>(rest.back()));
  EXPECT_TRUE(as<BatchFinished>(rest.back())->cancelled);
}

TEST_F(BatchTest, ProgramExitDuringABatchStopsItsRenders) {
  use_fake(40, 0.3);
  const std::vector<Job> batch = jobs(numbered(4));
  EXPECT_EXIT(
      {
        // Never destroyed: only the exit is left to stop it. Held by a static so that leak
        // checkers see it as reachable.
        static BatchRunner* const runner = new BatchRunner(tools_, queue_);
        runner->start(batch, settings(2));
        QSet<int> rendering;
        while (rendering.size() < 2) {
          if (std::optional<Event> event = queue_.try_take()) {
            if (const auto* progress = as<JobProgress>(*event)) {
              rendering.insert(progress->index);
            }
          }
        }
        std::exit(fake_processes() == 2 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(fake_processes(), 0);
  EXPECT_EQ(output_files(), QStringList());
}

// The machine's ffmpeg: six clips in two profile folders, two workers, each output in its
// mirrored folder with the frame's size and the clip's length.
TEST(BatchRealRender, MirroredOutputsWithTheFramesSize) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString in = dir.filePath(QStringLiteral("IN"));
  const QString out = dir.filePath(QStringLiteral("OUT"));
  // The Opus clip is a WebM where the machine's ffmpeg can encode VP8, else a Matroska file.
  const bool vp8 = fixtures::has_encoder(u"libvpx"_s);
  if (!vp8) {
    std::cout << "[   NOTE   ] ffmpeg has no VP8 encoder (libvpx): seis.webm is seis.mkv\n";
  }
  const std::vector<std::pair<QString, double>> clips = {
      {u"perfil_a/um.mp4"_s, 1.0},    {u"perfil_a/dois.mov"_s, 0.6},
      {u"perfil_a/tres.mkv"_s, 0.8},  {u"perfil_b/quatro.mp4"_s, 0.6},
      {u"perfil_b/cinco.mp4"_s, 1.0}, {vp8 ? u"perfil_b/seis.webm"_s : u"perfil_b/seis.mkv"_s, 0.6},
  };
  for (const auto& [name, seconds] : clips) {
    const bool opus = name.startsWith(QLatin1String("perfil_b/seis."));
    fixtures::make_clip(QDir(in).filePath(name), {.width = 96,
                                                  .height = 160,
                                                  .seconds = seconds,
                                                  .fps = 15,
                                                  .audio = opus ? u"opus"_s : u"aac"_s});
  }
  RenderSettings settings;
  settings.input_dir = in;
  settings.output_dir = out;
  settings.workers = 2;
  settings.frame = FrameConfig{fixtures::make_frame_png(dir.filePath(QStringLiteral("frame.png")),
                                                        144, 256, QRect(8, 16, 128, 224)),
                               144,
                               256,
                               8,
                               16,
                               128,
                               224};
  settings.encode.preset = QStringLiteral("ultrafast");
  settings.encode.crf = 35;

  EventQueue queue;
  BatchRunner runner(fixtures::system_tools(), queue);
  std::vector<Job> jobs = build_jobs(in, out);
  ASSERT_EQ(jobs.size(), clips.size());
  ASSERT_TRUE(runner.start(jobs, settings));
  const std::vector<Received> received = drain_batch(queue);
  for (const JobFinished& finished : all_of<JobFinished>(received)) {
    EXPECT_EQ(finished.status, JobStatus::DONE) << finished.error.value_or(QString()).toStdString();
  }
  EXPECT_EQ(all_of<BatchFinished>(received).back().stats.done, 6);
  for (const auto& [name, seconds] : clips) {
    const QString output = QDir(out).filePath(QFileInfo(name).path() + u"/"_s +
                                              QFileInfo(name).completeBaseName() + u".mp4"_s);
    SCOPED_TRACE(output.toStdString());
    const fixtures::MediaFacts facts = fixtures::media_facts(output);
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(facts.width, 144);
    EXPECT_EQ(facts.height, 256);
    EXPECT_NEAR(facts.duration, seconds, 0.15);
  }
  EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({u"perfil_a"_s, u"perfil_b"_s}));
}

}  // namespace
}  // namespace cadrilumen
