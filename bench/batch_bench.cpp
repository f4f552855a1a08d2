// A batch of eight 720 x 1280 clips into a 1080 x 1920 frame with a PNG mark through BatchRunner,
// at 1, 2 and 4 workers, against the same ffmpeg commands started directly with as many at once
// (as `xargs -P` would run them), against render_job called on plain threads, and against today's
// layered commands (frame and mark laid one by one) started directly. The first gap is everything
// the pipeline adds (probe, progress parsing, temporary-file rename, events), the second what the
// runner itself adds. Videos per minute from the medians, and medians of the paired ratios of
// alternating runs: the machine is shared.
#include "core/batch.h"
#include "core/renderer.h"
#include "core/scanner.h"
#include "media/filters.h"
#include "media/locator.h"
#include "media/probe.h"
#include "media/process.h"

#include "fixtures.h"
#include "parallel_runs.h"
#include "render_runs.h"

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

constexpr int kJobs = 8;
constexpr double kClipSeconds = 3.0;

struct BenchBatch {
  QTemporaryDir dir;
  FFmpegTools tools;
  RenderSettings settings;
  std::vector<Job> jobs;
  std::vector<MediaInfo> media;  // each job's source, probed once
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
                            {.width = 720, .height = 1280, .seconds = kClipSeconds});
    for (int i = 1; i <= kJobs; ++i) {
      const QString folder = dir.filePath(QStringLiteral("in/perfil_%1").arg(i % 2 ? 'a' : 'b'));
      QDir().mkpath(folder);
      QFile::copy(clip, QDir(folder).filePath(QStringLiteral("video_%1.mp4").arg(i)));
    }
    made->settings = bench::frame_and_mark(dir);
    made->settings.input_dir = dir.filePath(QStringLiteral("in"));
    made->settings.output_dir = dir.filePath(QStringLiteral("runner"));
    made->jobs = build_jobs(made->settings.input_dir, made->settings.output_dir, true, false);
    if (made->jobs.size() != static_cast<std::size_t>(kJobs)) {
      fail(QStringLiteral("the scanner found the wrong number of clips"));
    }
    for (const Job& job : made->jobs) {
      made->media.push_back(probe(made->tools, job.src));
    }
    QDir().mkpath(dir.filePath(QStringLiteral("direct")));
    return made;
  }();
  return *batch;
}

// The jobs' commands for `workers` at once, writing elsewhere: the batch's own (`today` false)
// or today's layered ones.
std::vector<QStringList> direct_commands(const BenchBatch& batch, int workers, bool today) {
  RenderSettings settings = batch.settings;
  settings.workers = workers;
  std::vector<QStringList> commands;
  const QDir out(batch.dir.filePath(QStringLiteral("direct")));
  for (std::size_t n = 0; n < batch.jobs.size(); ++n) {
    const QString src = batch.jobs[n].src;
    const QString dst = out.filePath(QStringLiteral("%1.mp4").arg(n));
    commands.push_back(
        today ? build_command(batch.tools, src, dst, settings.frame, settings.watermark,
                              batch.media[n], settings.encode)
              : job_command(batch.tools, src, dst, settings, batch.media[n], settings.encode));
  }
  return commands;
}

void run_direct(const std::vector<QStringList>& commands, int workers) {
  const bool ok = fixtures::run_in_parallel(commands.size(), workers, [&](std::size_t n) {
    return run_process(commands[n], std::chrono::minutes(10)).succeeded();
  });
  if (!ok) {
    fail(QStringLiteral("a direct ffmpeg run failed"));
  }
}

void run_render_job(const BenchBatch& batch, int workers) {
  RenderSettings settings = batch.settings;
  settings.workers = workers;
  const bool ok = fixtures::run_in_parallel(batch.jobs.size(), workers, [&](std::size_t n) {
    return render_job(batch.tools, batch.jobs[n], settings, [](double) {}).status ==
           JobStatus::DONE;
  });
  if (!ok) {
    fail(QStringLiteral("a render_job run failed"));
  }
}

// From start to the BatchFinished event, the queue drained as the window's event pump would.
void run_runner(const BenchBatch& batch, int workers) {
  EventQueue events;
  BatchRunner runner(batch.tools, events);
  RenderSettings settings = batch.settings;
  settings.workers = workers;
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
      if (finished->stats.done != kJobs) {
        fail(QStringLiteral("the batch failed %1 job(s)").arg(kJobs - finished->stats.done));
      }
      return;
    }
  }
}

void BM_BatchRunnerAgainstDirectFfmpeg(benchmark::State& state) {
  const BenchBatch& batch = bench_batch();
  const int workers = static_cast<int>(state.range(0));
  const std::vector<QStringList> direct = direct_commands(batch, workers, false);
  const std::vector<QStringList> today = direct_commands(batch, workers, true);
  const bench::Timings timings = bench::run_alternating(
      state, {[&] { run_runner(batch, workers); }, [&] { run_direct(direct, workers); },
              [&] { run_render_job(batch, workers); }, [&] { run_direct(today, workers); }});
  const auto per_minute = [&timings](std::size_t form) {
    return kJobs * 60.0 / timings.median_of(form);
  };
  state.counters["runner_videos_min"] = per_minute(0);
  state.counters["direct_videos_min"] = per_minute(1);
  state.counters["today_videos_min"] = per_minute(3);
  state.counters["runner_over_direct"] = timings.paired_ratio(0, 1);
  state.counters["runner_over_render_job"] = timings.paired_ratio(0, 2);
  state.counters["today_over_runner"] = timings.paired_ratio(3, 0);
}
BENCHMARK(BM_BatchRunnerAgainstDirectFfmpeg)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace cadrilumen
