// Wall time of a batch of eight 1080 x 1920 frame renders through BatchRunner against the same
// ffmpeg commands started directly with the same number of parallel workers, and against
// render_job called on plain threads: the first gap is everything the pipeline adds (probe,
// progress parsing, temporary-file rename, events), the second what the runner itself adds.
#include "core/batch.h"
#include "core/renderer.h"
#include "core/scanner.h"
#include "media/filters.h"
#include "media/locator.h"
#include "media/probe.h"
#include "media/process.h"

#include "fixtures.h"
#include "parallel_runs.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

namespace cadrilumen {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kJobs = 8;
constexpr double kClipSeconds = 2.0;

struct BenchBatch {
  QTemporaryDir dir;
  FFmpegTools tools;
  RenderSettings settings;
  std::vector<Job> jobs;
  std::vector<QStringList> direct_commands;  // what render_job runs, writing elsewhere
};

[[noreturn]] void fail(const QString& message) {
  std::fprintf(stderr, "%s\n", message.toUtf8().constData());
  std::exit(1);
}

// Eight copies of one generated clip in two profile folders, made once for the whole run.
const BenchBatch& bench_batch() {
  static const std::unique_ptr<BenchBatch> batch = [] {
    auto made = std::make_unique<BenchBatch>();
    made->tools = find_tools();
    const QDir dir(made->dir.path());
    const QString clip =
        fixtures::make_clip(dir.filePath(QStringLiteral("clip.mp4")),
                            {.width = 1080, .height = 1920, .seconds = kClipSeconds});
    for (int i = 1; i <= kJobs; ++i) {
      const QString folder = dir.filePath(QStringLiteral("in/perfil_%1").arg(i % 2 ? 'a' : 'b'));
      QDir().mkpath(folder);
      QFile::copy(clip, QDir(folder).filePath(QStringLiteral("video_%1.mp4").arg(i)));
    }
    const FrameConfig frame = fixtures::example_frame(
        fixtures::make_frame_png(dir.filePath(QStringLiteral("frame.png"))));
    made->settings.input_dir = dir.filePath(QStringLiteral("in"));
    made->settings.output_dir = dir.filePath(QStringLiteral("runner"));
    made->settings.frame = frame;
    made->jobs = build_jobs(made->settings.input_dir, made->settings.output_dir, true, false);
    if (made->jobs.size() != static_cast<std::size_t>(kJobs)) {
      fail(QStringLiteral("the scanner found the wrong number of clips"));
    }
    for (const Job& job : made->jobs) {
      const QString dst = dir.filePath(QStringLiteral("direct/%1.mp4").arg(job.index));
      made->direct_commands.push_back(job_command(made->tools, job.src, dst, made->settings,
                                                  probe(made->tools, job.src),
                                                  made->settings.encode));
    }
    QDir().mkpath(dir.filePath(QStringLiteral("direct")));
    return made;
  }();
  return *batch;
}

double seconds(Clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

double time_direct(const BenchBatch& batch, int workers) {
  const auto start = Clock::now();
  const bool ok =
      fixtures::run_in_parallel(batch.direct_commands.size(), workers, [&](std::size_t n) {
        return run_process(batch.direct_commands[n], std::chrono::minutes(10)).succeeded();
      });
  const double elapsed = seconds(Clock::now() - start);
  if (!ok) {
    fail(QStringLiteral("a direct ffmpeg run failed"));
  }
  return elapsed;
}

double time_render_job(const BenchBatch& batch, int workers) {
  const auto start = Clock::now();
  const bool ok = fixtures::run_in_parallel(batch.jobs.size(), workers, [&](std::size_t n) {
    return render_job(batch.tools, batch.jobs[n], batch.settings, [](double) {}).status ==
           JobStatus::DONE;
  });
  const double elapsed = seconds(Clock::now() - start);
  if (!ok) {
    fail(QStringLiteral("a render_job run failed"));
  }
  return elapsed;
}

// From start to the BatchFinished event, the queue drained as the window's event pump would.
double time_runner(const BenchBatch& batch, int workers) {
  EventQueue events;
  BatchRunner runner(batch.tools, events);
  RenderSettings settings = batch.settings;
  settings.workers = workers;
  const auto start = Clock::now();
  if (!runner.start(batch.jobs, settings)) {
    fail(QStringLiteral("the batch did not start"));
  }
  for (;;) {
    const std::optional<Event> event = events.try_take();
    if (!event) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (const auto* finished = std::get_if<BatchFinished>(&*event)) {
      const double elapsed = seconds(Clock::now() - start);
      if (finished->stats.done != kJobs) {
        fail(QStringLiteral("the batch failed %1 job(s)").arg(kJobs - finished->stats.done));
      }
      return elapsed;
    }
  }
}

// The three runs in every iteration, in rotating order, so that machine load and disk caches
// affect them alike. The iteration's time is that of the runner.
void BM_BatchRunnerAgainstDirectFfmpeg(benchmark::State& state) {
  const BenchBatch& batch = bench_batch();
  const int workers = static_cast<int>(state.range(0));
  using Timer = double (*)(const BenchBatch&, int);
  const Timer timers[3] = {time_direct, time_render_job, time_runner};
  double totals[3] = {0.0, 0.0, 0.0};
  int first = 0;
  for (auto _ : state) {
    double runner = 0.0;
    for (int k = 0; k < 3; ++k) {
      const int which = (first + k) % 3;
      const double elapsed = timers[which](batch, workers);
      totals[which] += elapsed;
      if (which == 2) {
        runner = elapsed;
      }
    }
    first = (first + 1) % 3;
    state.SetIterationTime(runner);
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["direct_s"] = totals[0] / iterations;
  state.counters["render_job_s"] = totals[1] / iterations;
  state.counters["runner_s"] = totals[2] / iterations;
  state.counters["vs_direct_pct"] = (totals[2] - totals[0]) / totals[0] * 100.0;
  state.counters["vs_render_job_pct"] = (totals[2] - totals[1]) / totals[1] * 100.0;
}
BENCHMARK(BM_BatchRunnerAgainstDirectFfmpeg)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace cadrilumen
