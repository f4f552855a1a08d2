// The command's options resolved into a run: the settings the window would hold, the frame and
// watermark pictures checked, the jobs of every input (and of this shard), the encoder chosen.
#pragma once

#include "render_options.h"
#include "render_reporter.h"

#include "core/models.h"
#include "media/locator.h"

#include <QString>

#include <vector>

namespace cadrilumen {

// Everything a run needs, decided before anything is written.
struct RunPlan {
  FFmpegTools tools;
  RenderSettings settings;
  std::vector<Job> jobs;
  QString destination;
};

// Plans the run of `options`, its notes (a detected window, a picture's warnings, the ffmpeg
// found) logged on `reporter`. Throws UsageError naming the option for anything the user must
// change, and the pipeline's own errors (FFmpegNotFound) as they are. Creates nothing in the
// output folder.
RunPlan plan_run(const RenderOptions& options, RenderReporter& reporter);

}  // namespace cadrilumen
