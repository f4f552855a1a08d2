// Render speed of the command that lays the frame and a still mark as one composed still, with
// the filter graph's threads for the batch: one 720 x 1280 clip with audio into a 1080 x 1920
// frame with a PNG mark against today's layered command (frame and mark laid one by one, ffmpeg's
// own filter threads) and against x264 alone encoding the already composed frames (the bound);
// and batches of eight through BatchRunner at 1, 2 and 4 workers against today's commands and
// against the batch's own commands run directly with as many at once (as `xargs -P` would).
// Medians of the runs, and medians of the paired ratios of alternating runs: the machine is
// shared.
#include "core/batch.h"
#include "core/renderer.h"
#include "core/scanner.h"
#include "media/encoders.h"
#include "media/filters.h"
#include "media/locator.h"
#include "media/probe.h"
#include "media/process.h"
#include "media/still.h"

#include "fixtures.h"
#include "parallel_runs.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

namespace cadrilumen {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSingleSeconds = 10.0;
constexpr double kBatchSeconds = 3.0;
constexpr int kBatchJobs = 8;

[[noreturn]] void fail(const QString& message) {
  std::fprintf(stderr, "%s\n", message.toUtf8().constData());
  std::exit(1);
}

double seconds_of(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0);
}

void run_or_fail(const QStringList& command) {
  const ProcessResult run = run_process(command, std::chrono::minutes(20));
  if (!run.succeeded()) {
    fail(QStringLiteral("ffmpeg failed: ") + run.err_text());
  }
}

// The pictures and settings of every job here, in `dir`.
RenderSettings frame_and_mark(const QDir& dir) {
  RenderSettings settings;
  settings.frame =
      fixtures::example_frame(fixtures::make_frame_png(dir.filePath(QStringLiteral("frame.png"))));
  WatermarkConfig wm;
  wm.enabled = true;
  wm.image = fixtures::make_picture(dir.filePath(QStringLiteral("logo.png")), 200, 100,
                                    QColor(255, 255, 255, 180));
  settings.watermark = wm;
  return settings;
}

// Today's command of a job: frame and mark laid one by one, ffmpeg's own filter threads.
QStringList todays_command(const FFmpegTools& tools, const QString& src, const QString& dst,
                           const RenderSettings& settings, const MediaInfo& media) {
  return build_command(tools, src, dst, settings.frame, settings.watermark, media, settings.encode,
                       false);
}

struct SingleJob {
  QTemporaryDir dir;
  QStringList today;
  QStringList now;
  QStringList bound;  // x264 alone on the composed frames (and the audio copied)
};

const SingleJob& single_job() {
  static const std::unique_ptr<SingleJob> job = [] {
    auto made = std::make_unique<SingleJob>();
    const QDir dir(made->dir.path());
    const FFmpegTools tools = find_tools();
    const QString clip =
        fixtures::make_clip(dir.filePath(QStringLiteral("clip.mp4")),
                            {.width = 720, .height = 1280, .seconds = kSingleSeconds});
    RenderSettings settings = frame_and_mark(dir);
    settings.workers = 1;
    const MediaInfo media = probe(tools, clip);
    made->today =
        todays_command(tools, clip, dir.filePath(QStringLiteral("today.mp4")), settings, media);
    made->now = job_command(tools, clip, dir.filePath(QStringLiteral("now.mp4")), settings, media,
                            settings.encode, false);
    // The composed frames, uncompressed, so that reading them costs next to nothing.
    const QString composed = dir.filePath(QStringLiteral("composed.nut"));
    QStringList compose = made->now;
    compose.erase(std::find(compose.begin(), compose.end(), QStringLiteral("-c:v")), compose.end());
    run_or_fail(compose << QStringLiteral("-c:v") << QStringLiteral("rawvideo")
                        << QStringLiteral("-an") << composed);
    made->bound =
        QStringList{tools.ffmpeg,
                    QStringLiteral("-y"),
                    QStringLiteral("-hide_banner"),
                    QStringLiteral("-loglevel"),
                    QStringLiteral("error"),
                    QStringLiteral("-nostats"),
                    QStringLiteral("-i"),
                    composed,
                    QStringLiteral("-i"),
                    clip,
                    QStringLiteral("-map"),
                    QStringLiteral("0:v"),
                    QStringLiteral("-map"),
                    QStringLiteral("1:a?")}
        << encoders::get(settings.encode.encoder).args(settings.encode.crf, settings.encode.preset)
        << QStringList{QStringLiteral("-pix_fmt"),
                       QStringLiteral("yuv420p"),
                       QStringLiteral("-c:a"),
                       QStringLiteral("copy"),
                       QStringLiteral("-movflags"),
                       QStringLiteral("+faststart"),
                       dir.filePath(QStringLiteral("bound.mp4"))};
    return made;
  }();
  return *job;
}

// The three forms in every iteration, in rotating order. The iteration's time is the new form's.
void BM_SingleJob(benchmark::State& state) {
  const SingleJob& job = single_job();
  const QStringList* forms[3] = {&job.now, &job.today, &job.bound};
  std::vector<double> times[3];
  std::vector<double> today_ratio;
  std::vector<double> bound_ratio;
  int first = 0;
  for (auto _ : state) {
    double elapsed[3] = {};
    for (int k = 0; k < 3; ++k) {
      const int which = (first + k) % 3;
      elapsed[which] = seconds_of([&] { run_or_fail(*forms[which]); });
      times[which].push_back(elapsed[which]);
    }
    first = (first + 1) % 3;
    today_ratio.push_back(elapsed[1] / elapsed[0]);
    bound_ratio.push_back(elapsed[0] / elapsed[2]);
    state.SetIterationTime(elapsed[0]);
  }
  state.counters["now_s"] = median(times[0]);
  state.counters["today_s"] = median(times[1]);
  state.counters["x264_bound_s"] = median(times[2]);
  state.counters["today_over_now"] = median(today_ratio);
  state.counters["now_over_bound"] = median(bound_ratio);
}
BENCHMARK(BM_SingleJob)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

struct Batch {
  QTemporaryDir dir;
  FFmpegTools tools;
  RenderSettings settings;
  std::vector<Job> jobs;
  std::vector<MediaInfo> media;
};

// Eight copies of one clip in two profile folders, made once.
const Batch& batch() {
  static const std::unique_ptr<Batch> made = [] {
    auto b = std::make_unique<Batch>();
    b->tools = find_tools();
    const QDir dir(b->dir.path());
    const QString clip =
        fixtures::make_clip(dir.filePath(QStringLiteral("clip.mp4")),
                            {.width = 720, .height = 1280, .seconds = kBatchSeconds});
    for (int i = 1; i <= kBatchJobs; ++i) {
      const QString folder = dir.filePath(QStringLiteral("in/perfil_%1").arg(i % 2 ? 'a' : 'b'));
      QDir().mkpath(folder);
      QFile::copy(clip, QDir(folder).filePath(QStringLiteral("video_%1.mp4").arg(i)));
    }
    b->settings = frame_and_mark(dir);
    b->settings.input_dir = dir.filePath(QStringLiteral("in"));
    b->settings.output_dir = dir.filePath(QStringLiteral("runner"));
    b->jobs = build_jobs(b->settings.input_dir, b->settings.output_dir, true, false);
    if (b->jobs.size() != static_cast<std::size_t>(kBatchJobs)) {
      fail(QStringLiteral("the scanner found the wrong number of clips"));
    }
    for (const Job& job : b->jobs) {
      b->media.push_back(probe(b->tools, job.src));
    }
    QDir().mkpath(dir.filePath(QStringLiteral("direct")));
    return b;
  }();
  return *made;
}

void run_all(const std::vector<QStringList>& commands, int workers) {
  if (!fixtures::run_in_parallel(commands.size(), workers, [&](std::size_t n) {
        return run_process(commands[n], std::chrono::minutes(20)).succeeded();
      })) {
    fail(QStringLiteral("a direct ffmpeg run failed"));
  }
}

// From start to the BatchFinished event, the queue drained as the window's event pump would.
void run_batch(const Batch& b, int workers) {
  EventQueue events;
  BatchRunner runner(b.tools, events);
  RenderSettings settings = b.settings;
  settings.workers = workers;
  if (!runner.start(b.jobs, settings)) {
    fail(QStringLiteral("the batch did not start"));
  }
  for (;;) {
    const std::optional<Event> event = events.try_take();
    if (!event) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (const auto* finished = std::get_if<BatchFinished>(&*event)) {
      if (finished->stats.done != kBatchJobs) {
        fail(QStringLiteral("the batch failed %1 job(s)").arg(kBatchJobs - finished->stats.done));
      }
      return;
    }
  }
}

// The batch through the runner, its own commands run directly, and today's commands run
// directly, in rotating order. Videos per minute; the iteration's time is the runner's.
void BM_BatchOfEight(benchmark::State& state) {
  const Batch& b = batch();
  const int workers = static_cast<int>(state.range(0));
  RenderSettings settings = b.settings;
  settings.workers = workers;
  std::vector<QStringList> direct;
  std::vector<QStringList> today;
  const QDir out(b.dir.filePath(QStringLiteral("direct")));
  for (std::size_t n = 0; n < b.jobs.size(); ++n) {
    const QString dst = out.filePath(QStringLiteral("%1.mp4").arg(n));
    direct.push_back(
        job_command(b.tools, b.jobs[n].src, dst, settings, b.media[n], settings.encode, false));
    today.push_back(todays_command(b.tools, b.jobs[n].src, dst, settings, b.media[n]));
  }
  const std::function<void()> runs[3] = {[&] { run_batch(b, workers); },
                                         [&] { run_all(direct, workers); },
                                         [&] { run_all(today, workers); }};
  std::vector<double> times[3];
  std::vector<double> direct_ratio;
  std::vector<double> today_ratio;
  int first = 0;
  for (auto _ : state) {
    double elapsed[3] = {};
    for (int k = 0; k < 3; ++k) {
      const int which = (first + k) % 3;
      elapsed[which] = seconds_of(runs[which]);
      times[which].push_back(elapsed[which]);
    }
    first = (first + 1) % 3;
    direct_ratio.push_back(elapsed[0] / elapsed[1]);
    today_ratio.push_back(elapsed[2] / elapsed[0]);
    state.SetIterationTime(elapsed[0]);
  }
  const auto per_minute = [](double seconds) { return kBatchJobs * 60.0 / seconds; };
  state.counters["runner_videos_per_min"] = per_minute(median(times[0]));
  state.counters["direct_videos_per_min"] = per_minute(median(times[1]));
  state.counters["today_videos_per_min"] = per_minute(median(times[2]));
  state.counters["runner_over_direct"] = median(direct_ratio);
  state.counters["today_over_runner"] = median(today_ratio);
}
BENCHMARK(BM_BatchOfEight)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace cadrilumen
