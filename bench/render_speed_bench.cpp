// One render with the frame and a still mark laid as their composed still, the filter graph
// given its threads for a batch of one: a 720 x 1280 clip with audio into a 1080 x 1920 frame
// with a PNG mark, against today's layered command (frame and mark laid one by one, ffmpeg's own
// filter threads) and against x264 alone encoding the already composed frames, the bound; once
// as it is and once with the frame's window cut out (one more layer in today's graph). Medians of
// the runs and medians of the paired ratios of alternating runs: the machine is shared.
//
// With CL_BENCH_COMMANDS=PREFIX the three commands are also written, one argument a line, to
// PREFIX.now, PREFIX.today and PREFIX.bound (PREFIX.cut.now … for the cut window), and their
// files kept, for counting their
// instructions or timing them whole from outside (`xargs -d '\n' -a PREFIX.now`);
// CL_BENCH_CLIP_SECONDS sets the clip's length (10 s).
#include "core/renderer.h"
#include "media/encoders.h"
#include "media/filters.h"
#include "media/locator.h"
#include "media/probe.h"
#include "media/process.h"

#include "fixtures.h"
#include "render_runs.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace cadrilumen {
namespace {

double clip_seconds() {
  bool ok = false;
  const double seconds = qEnvironmentVariable("CL_BENCH_CLIP_SECONDS").toDouble(&ok);
  return ok && seconds > 0.0 ? seconds : 10.0;
}

[[noreturn]] void fail(const QString& message) {
  std::fprintf(stderr, "%s\n", message.toUtf8().constData());
  std::exit(1);
}

void run_or_fail(const QStringList& command) {
  const ProcessResult run = run_process(command, std::chrono::minutes(20));
  if (!run.succeeded()) {
    fail(QStringLiteral("ffmpeg failed: ") + run.err_text());
  }
}

QString commands_prefix() {
  return qEnvironmentVariable("CL_BENCH_COMMANDS");
}

struct SingleJob {
  // Beside the written commands, out of the benchmark's own temporary folder, when they are kept.
  QTemporaryDir dir{commands_prefix().isEmpty()
                        ? QDir::temp().filePath(QStringLiteral("render_speed_bench-XXXXXX"))
                        : commands_prefix() + QStringLiteral("-files-XXXXXX")};
  QStringList now;
  QStringList today;
  QStringList bound;  // x264 alone on the composed frames, the audio copied
};

std::unique_ptr<SingleJob> make_single_job(bool cut_window) {
  auto made = std::make_unique<SingleJob>();
  const QDir dir(made->dir.path());
  const FFmpegTools tools = find_tools();
  const QString clip =
      fixtures::make_clip(dir.filePath(QStringLiteral("clip.mp4")),
                          {.width = 720, .height = 1280, .seconds = clip_seconds()});
  RenderSettings settings = bench::frame_and_mark(dir);
  settings.frame->cut_window = cut_window;
  settings.workers = 1;
  const MediaInfo media = probe(tools, clip);
  made->now = job_command(tools, clip, dir.filePath(QStringLiteral("now.mp4")), settings, media,
                          settings.encode, false);
  made->today = build_command(tools, clip, dir.filePath(QStringLiteral("today.mp4")),
                              settings.frame, settings.watermark, media, settings.encode, false);
  // The composed frames, uncompressed, so that reading them costs next to nothing.
  const QString composed = dir.filePath(QStringLiteral("composed.nut"));
  QStringList compose = made->now;
  compose.erase(std::find(compose.begin(), compose.end(), QStringLiteral("-map")), compose.end());
  run_or_fail(compose << QStringLiteral("-map") << QStringLiteral("[v]") << QStringLiteral("-c:v")
                      << QStringLiteral("rawvideo") << composed);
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
  if (!commands_prefix().isEmpty()) {
    const QString prefix = commands_prefix() + QLatin1String(cut_window ? ".cut" : "");
    made->dir.setAutoRemove(false);
    // The composed still lives in the benchmark's temporary folder, which goes at its end.
    for (QString& argument : made->now) {
      if (argument.startsWith(QDir::tempPath()) && QFileInfo(argument).isFile()) {
        const QString kept = dir.filePath(QFileInfo(argument).fileName());
        QFile::copy(argument, kept);
        argument = kept;
      }
    }
    for (const auto& [suffix, command] :
         {std::pair{".now", &made->now}, {".today", &made->today}, {".bound", &made->bound}}) {
      QFile file(prefix + QLatin1String(suffix));
      if (!file.open(QIODevice::WriteOnly) ||
          file.write((command->join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0) {
        fail(QStringLiteral("cannot write ") + file.fileName());
      }
    }
  }
  return made;
}

void BM_SingleJob(benchmark::State& state) {
  static const std::unique_ptr<SingleJob> jobs[] = {make_single_job(false), make_single_job(true)};
  const SingleJob& job = *jobs[state.range(0)];
  const bench::Timings timings =
      bench::run_alternating(state, {[&] { run_or_fail(job.now); }, [&] { run_or_fail(job.today); },
                                     [&] { run_or_fail(job.bound); }});
  state.counters["now_s"] = timings.median_of(0);
  state.counters["today_s"] = timings.median_of(1);
  state.counters["x264_bound_s"] = timings.median_of(2);
  state.counters["today_over_now"] = timings.paired_ratio(1, 0);
  state.counters["now_over_bound"] = timings.paired_ratio(0, 2);
}
BENCHMARK(BM_SingleJob)
    ->ArgName("cut_window")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace cadrilumen
