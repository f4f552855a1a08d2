// The render command in the form it had while each layer had its own input and overlay and
// still pictures were looped, for the tests and the benchmarks that compare it with the command
// that runs now.
#pragma once

#include "media/filters.h"

#include <QStringList>

namespace cadrilumen::fixtures {

// `command` (a build_command list) with "-loop" "1" before every still picture input (every
// input after the source that is not read with "-stream_loop") and ":shortest=1" on every
// overlay of the filter graph.
QStringList with_looped_stills(const QStringList& command);

// A job's command in that form: the frame and the mark laid one by one from inputs of their own
// (no composed still), every still looped, no progress stream, ffmpeg's own filter threads.
QStringList layered_looped_command(const FFmpegTools& tools, const QString& src, const QString& dst,
                                   const std::optional<FrameConfig>& frame,
                                   const std::optional<WatermarkConfig>& wm, const MediaInfo& media,
                                   const EncodeConfig& encode);

}  // namespace cadrilumen::fixtures
