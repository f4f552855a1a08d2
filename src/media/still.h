// The frame and the still mark of a render composed once, before the videos, into the one
// picture that each video's command lays with a single overlay.
#pragma once

#include "media/filters.h"
#include "media/locator.h"

#include <QString>

#include <optional>

namespace cadrilumen {

// The composed still of this frame and mark: cadrilumen_layers_<digest>.png in the temporary
// folder, the digest taken over the composing graph, the pictures' bytes and the ffmpeg that
// composes, so every job and every later run with the same layers reuses it. Made when missing
// (atomically: a still is complete or absent). Empty when the render keeps its layers:
// composes_still is false, the frame and the mark partly cover the same pixels inside the
// window, or the still could not be made (the render then runs, and fails, on the pictures
// themselves). Safe to call from several threads; each still is composed once per process.
QString composed_still(const FFmpegTools& tools, const std::optional<FrameConfig>& frame,
                       const std::optional<WatermarkConfig>& wm);

}  // namespace cadrilumen
