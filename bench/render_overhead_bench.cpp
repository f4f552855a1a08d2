// Wall time of one 1080 x 1920 frame-and-watermark render through render_job against the bare
// ffmpeg command that render_job builds for it: what the probe, the progress parsing, the error
// tail and the temporary-file rename cost on top of ffmpeg itself.
#include "core/renderer.h"
#include "media/filters.h"
#include "media/locator.h"
#include "media/probe.h"
#include "media/process.h"

#include "fixtures.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace cadrilumen {
namespace {

using Clock = std::chrono::steady_clock;

// Owned through a unique_ptr because the temporary folder can't be copied. The clip, the pictures
// and both outputs live in `dir`, so the paths in `job`, `settings` and `bare_command` hold only
// as long as this object does.
struct BenchJob {
  QTemporaryDir dir;
  FFmpegTools tools;
  Job job;
  RenderSettings settings;
  QStringList bare_command;
};

// Ends the whole benchmark run, so a failed render never enters the averages. std::exit still
// destroys statics, which lets the jobs held by bench_job remove their folders.
void fail(const QString& message) {
  std::fprintf(stderr, "%s\n", message.toUtf8().constData());
  std::exit(1);
}

std::unique_ptr<BenchJob> make_bench_job(int clip_seconds) {
  auto bench = std::make_unique<BenchJob>();
  bench->tools = find_tools();
  const QDir dir(bench->dir.path());
  const QString clip = fixtures::make_clip(
      dir.filePath(QStringLiteral("clip.mp4")),
      {.width = 1080, .height = 1920, .seconds = static_cast<double>(clip_seconds)});
  const QString frame_png = fixtures::make_frame_png(dir.filePath(QStringLiteral("frame.png")));
  const QString logo_png = fixtures::make_picture(dir.filePath(QStringLiteral("logo.png")), 200,
                                                  100, QColor(255, 255, 255, 180));

  bench->job.index = 1;
  bench->job.src = clip;
  bench->job.dst = dir.filePath(QStringLiteral("out/render_job.mp4"));
  bench->settings.frame = fixtures::example_frame(frame_png);
  WatermarkConfig wm;
  wm.enabled = true;
  wm.image = logo_png;
  bench->settings.watermark = wm;
  // Set before job_command reads the settings below, so the bare command and render_job encode
  // with the same preset.
  bench->settings.encode.preset = QStringLiteral("veryfast");
  // Probed once here, outside any timing: the bare figure holds no probe time.
  const MediaInfo media = probe(bench->tools, clip);
  bench->bare_command =
      job_command(bench->tools, clip, dir.filePath(QStringLiteral("out/bare.mp4")), bench->settings,
                  media, bench->settings.encode);
  // ffmpeg doesn't create missing folders, so `out` must exist before the bare command first runs.
  QDir().mkpath(dir.filePath(QStringLiteral("out")));
  return bench;
}

// One job per clip length, made on first use and kept for the whole run.
BenchJob& bench_job(int clip_seconds) {
  static std::map<int, std::unique_ptr<BenchJob>> jobs;
  // A new key yields a null pointer, which marks the job as not yet made. The reference stays
  // valid because map elements don't move.
  std::unique_ptr<BenchJob>& slot = jobs[clip_seconds];
  if (!slot) {
    slot = make_bench_job(clip_seconds);
  }
  return *slot;
}

double seconds(Clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

double time_bare(const BenchJob& bench) {
  const auto start = Clock::now();
  const ProcessResult run = run_process(bench.bare_command, std::chrono::minutes(10));
  if (!run.succeeded()) {
    fail(QStringLiteral("bare ffmpeg failed: ") + run.err_text());
  }
  return seconds(Clock::now() - start);
}

double time_render_job(const BenchJob& bench) {
  int updates = 0;
  const auto start = Clock::now();
  // Takes the same clip and settings as the bare command but writes to another file, so neither
  // run touches the other's output.
  const RenderResult result =
      render_job(bench.tools, bench.job, bench.settings, [&updates](double) { ++updates; });
  // Read before the status check, so only the call itself is timed.
  const double elapsed = seconds(Clock::now() - start);
  if (result.status != JobStatus::DONE) {
    fail(QStringLiteral("render_job failed: ") + result.error.value_or(QString()));
  }
  benchmark::DoNotOptimize(updates);
  return elapsed;
}

// Both runs in every iteration, in alternating order, so that machine load and disk caches
// affect them alike. The iteration's time is that of render_job.
void BM_RenderJobAgainstBareFfmpeg(benchmark::State& state) {
  // Fetched before the loop, so generating the clip stays out of the measured iterations.
  const BenchJob& bench = bench_job(static_cast<int>(state.range(0)));
  double bare_total = 0.0;
  double ours_total = 0.0;
  bool bare_first = true;
  for (auto _ : state) {
    double bare = 0.0;
    double ours = 0.0;
    if (bare_first) {
      bare = time_bare(bench);
      ours = time_render_job(bench);
    } else {
      ours = time_render_job(bench);
      bare = time_bare(bench);
    }
    bare_first = !bare_first;
    bare_total += bare;
    ours_total += ours;
    state.SetIterationTime(ours);
  }
  state.counters["bare_ffmpeg_s"] = bare_total / static_cast<double>(state.iterations());
  state.counters["render_job_s"] = ours_total / static_cast<double>(state.iterations());
  // A ratio of totals, so longer iterations weigh more. With bare runs of 2.0 and 2.0 s and
  // render_job runs of 2.1 and 2.1 s it is 4.2 / 4.0 = 1.05, and overhead_ms is 0.2 / 2 * 1000 =
  // 100.
  state.counters["ratio"] = ours_total / bare_total;
  state.counters["overhead_ms"] =
      (ours_total - bare_total) / static_cast<double>(state.iterations()) * 1000.0;
  // Relative to render_job's time, not the bare one: 0.2 / 4.2 gives about 4.8 in that example,
  // not 5.
  state.counters["overhead_pct"] = (ours_total - bare_total) / ours_total * 100.0;
}
// Two clip lengths separate a fixed cost, with overhead_ms alike for both, from one that grows
// with the clip. Keep the iteration count even: with 4, each side goes first twice.
BENCHMARK(BM_RenderJobAgainstBareFfmpeg)
    ->ArgName("clip_seconds")
    ->Arg(4)
    ->Arg(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

}  // namespace
}  // namespace cadrilumen
