// The render command that reads the frame and a still mark once against the looped command it
// replaced (every still input under "-loop 1", so ffmpeg decoded and converted the 1080 x 1920
// frame again for every output frame): one 720 x 1280 clip into a 1080 x 1920 frame with a PNG
// mark, and a batch of eight such jobs on two workers. Wall time, CPU time of the ffmpeg children
// and the largest peak memory of one ffmpeg, read by GNU time (Debian package "time").
#include "media/filters.h"
#include "media/locator.h"
#include "media/probe.h"
#include "media/process.h"

#include "fixtures.h"
#include "looped_stills.h"
#include "parallel_runs.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace cadrilumen {
namespace {

using Clock = std::chrono::steady_clock;

const QString kTime = QStringLiteral("/usr/bin/time");
constexpr int kBatchJobs = 8;
constexpr int kBatchWorkers = 2;

[[noreturn]] void fail(const QString& message) {
  std::fprintf(stderr, "%s\n", message.toUtf8().constData());
  std::exit(1);
}

// One form of the command for every job of a run.
struct Commands {
  std::vector<QStringList> now;
  std::vector<QStringList> looped;
};

struct BenchMedia {
  QTemporaryDir dir;
  std::map<int, Commands> by_jobs;  // job count -> commands
};

// `count` jobs of one generated clip of `seconds`, each writing its own output.
Commands make_commands(const QDir& dir, int count, double seconds) {
  const FFmpegTools tools = find_tools();
  const QString clip =
      fixtures::make_clip(dir.filePath(QStringLiteral("clip_%1s.mp4").arg(seconds)),
                          {.width = 720, .height = 1280, .seconds = seconds});
  const FrameConfig frame =
      fixtures::example_frame(fixtures::make_frame_png(dir.filePath(QStringLiteral("frame.png"))));
  WatermarkConfig wm;
  wm.enabled = true;
  wm.image = fixtures::make_picture(dir.filePath(QStringLiteral("logo.png")), 200, 100,
                                    QColor(255, 255, 255, 180));
  const MediaInfo media = probe(tools, clip);
  Commands commands;
  for (int i = 0; i < count; ++i) {
    const QString dst = dir.filePath(QStringLiteral("out/%1_%2.mp4").arg(count).arg(i));
    const QStringList now = build_command(tools, clip, dst, frame, wm, media, {}, false);
    commands.now.push_back(now);
    commands.looped.push_back(fixtures::with_looped_stills(now));
  }
  QDir().mkpath(dir.filePath(QStringLiteral("out")));
  return commands;
}

const Commands& commands(int jobs, double seconds) {
  static BenchMedia media;
  auto found = media.by_jobs.find(jobs);
  if (found == media.by_jobs.end()) {
    if (!QFileInfo(kTime).isExecutable()) {
      fail(QStringLiteral("%1 is missing (Debian package \"time\")").arg(kTime));
    }
    found = media.by_jobs.emplace(jobs, make_commands(QDir(media.dir.path()), jobs, seconds)).first;
  }
  return found->second;
}

// What one run of a set of commands cost.
struct Figures {
  double wall = 0.0;     // seconds, first start to last exit
  double cpu = 0.0;      // user + system seconds of every ffmpeg
  double peak_mb = 0.0;  // the largest resident set of any one ffmpeg
};

// Runs one ffmpeg under GNU time; adds its CPU time and peak memory to `figures`.
bool run_measured(const QStringList& command, const QString& report, Figures& figures,
                  std::mutex& lock) {
  const ProcessResult run =
      run_process(QStringList{kTime, QStringLiteral("-f"), QStringLiteral("%U %S %M"),
                              QStringLiteral("-o"), report}
                      << command,
                  std::chrono::minutes(20));
  if (!run.succeeded()) {
    std::fprintf(stderr, "%s\n", run.err_text().toUtf8().constData());
    return false;
  }
  QFile file(report);
  if (!file.open(QIODevice::ReadOnly)) {
    return false;
  }
  // The last line; GNU time writes the numbers with the C locale's decimal point here.
  const QStringList fields = QString::fromUtf8(file.readAll())
                                 .trimmed()
                                 .split(QLatin1Char('\n'))
                                 .last()
                                 .split(QLatin1Char(' '));
  if (fields.size() != 3) {
    return false;
  }
  const std::lock_guard<std::mutex> hold(lock);
  figures.cpu += fields[0].toDouble() + fields[1].toDouble();
  figures.peak_mb = std::max(figures.peak_mb, fields[2].toDouble() / 1024.0);
  return true;
}

Figures run_all(const std::vector<QStringList>& list, int workers) {
  const QTemporaryDir reports;
  Figures figures;
  std::mutex lock;
  const auto start = Clock::now();
  const bool ok = fixtures::run_in_parallel(list.size(), workers, [&](std::size_t n) {
    return run_measured(list[n], reports.filePath(QString::number(n)), figures, lock);
  });
  figures.wall = std::chrono::duration<double>(Clock::now() - start).count();
  if (!ok) {
    fail(QStringLiteral("an ffmpeg run failed"));
  }
  return figures;
}

// Both forms in every iteration, in alternating order, so that machine load and disk caches
// affect them alike. The iteration's time is that of the form that runs now.
void compare_forms(benchmark::State& state, int jobs, int workers, double seconds) {
  const Commands& forms = commands(jobs, seconds);
  Figures now_total;
  Figures looped_total;
  bool now_first = true;
  for (auto _ : state) {
    Figures now;
    Figures looped;
    if (now_first) {
      now = run_all(forms.now, workers);
      looped = run_all(forms.looped, workers);
    } else {
      looped = run_all(forms.looped, workers);
      now = run_all(forms.now, workers);
    }
    now_first = !now_first;
    for (auto [total, one] : {std::pair{&now_total, &now}, std::pair{&looped_total, &looped}}) {
      total->wall += one->wall;
      total->cpu += one->cpu;
      total->peak_mb = std::max(total->peak_mb, one->peak_mb);
    }
    state.SetIterationTime(now.wall);
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["looped_wall_s"] = looped_total.wall / iterations;
  state.counters["now_wall_s"] = now_total.wall / iterations;
  state.counters["speedup"] = looped_total.wall / now_total.wall;
  state.counters["looped_cpu_s"] = looped_total.cpu / iterations;
  state.counters["now_cpu_s"] = now_total.cpu / iterations;
  state.counters["cpu_ratio"] = now_total.cpu / looped_total.cpu;
  state.counters["looped_peak_MB"] = looped_total.peak_mb;
  state.counters["now_peak_MB"] = now_total.peak_mb;
}

void BM_StillInputsOneJob(benchmark::State& state) {
  compare_forms(state, 1, 1, static_cast<double>(state.range(0)));
}
BENCHMARK(BM_StillInputsOneJob)
    ->ArgName("clip_seconds")
    ->Arg(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

void BM_StillInputsBatchOfEightOnTwoWorkers(benchmark::State& state) {
  compare_forms(state, kBatchJobs, kBatchWorkers, static_cast<double>(state.range(0)));
}
BENCHMARK(BM_StillInputsBatchOfEightOnTwoWorkers)
    ->ArgName("clip_seconds")
    ->Arg(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace cadrilumen
