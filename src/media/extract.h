// Still frames, short frame sequences and thumbnails taken out of a video with ffmpeg, for the
// preview and the video grid. These are conveniences: they never throw, a failure simply gives
// no picture.
#pragma once

#include "media/locator.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace cadrilumen {

inline constexpr std::chrono::milliseconds FIRST_FRAME_TIMEOUT{30'000};
inline constexpr std::chrono::milliseconds FRAMES_TIMEOUT{90'000};
inline constexpr std::chrono::milliseconds THUMB_TIMEOUT{30'000};  // per attempt

// One JPEG of the frame at `at_seconds` (input seek; negative counts as 0) at the source's size.
// Returns `out` on success.
std::optional<QString> extract_first_frame(const FFmpegTools& tools, const QString& video,
                                           const QString& out, double at_seconds = 1.0,
                                           std::chrono::milliseconds timeout = FIRST_FRAME_TIMEOUT);

// At least two frames `width` pixels wide as out_dir/f_01.jpg, f_02.jpg, ... in one ffmpeg run:
// spread evenly over `duration` seconds when it is positive, else four per second from the
// start. Earlier f_*.jpg files in `out_dir` are deleted first. Returns the frames in order.
QStringList extract_frames(const FFmpegTools& tools, const QString& video, const QString& out_dir,
                           int count = 10, double duration = 0.0, int width = 480,
                           std::chrono::milliseconds timeout = FRAMES_TIMEOUT);

// The width of a video's thumbnail file on a display at scale 1.
inline constexpr int THUMB_WIDTH = 132;

// A thumbnail `width` pixels wide from about 1 s into the video, or from its start when the
// video is too short for that. Returns `out` on success.
std::optional<QString> extract_thumb(const FFmpegTools& tools, const QString& video,
                                     const QString& out, int width = THUMB_WIDTH,
                                     std::chrono::milliseconds timeout = THUMB_TIMEOUT);

}  // namespace cadrilumen
