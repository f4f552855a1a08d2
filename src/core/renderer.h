// Rendering one job with ffmpeg: progress, time-out, cancel, partial-file removal and the CPU
// retry after a hardware-encoder failure.
#pragma once

#include "core/models.h"
#include "core/signal.h"
#include "media/locator.h"

#include <chrono>
#include <functional>
#include <optional>

namespace cadrilumen {

struct RenderResult {
  JobStatus status = JobStatus::FAILED;
  double duration = 0.0;
  std::optional<QString> error;
  bool fell_back = false;
};

inline constexpr std::chrono::seconds JOB_TIMEOUT{2400};
inline constexpr std::chrono::seconds KILL_GRACE{5};
// Non-empty standard-error lines kept, and characters of them kept in a failure text.
inline constexpr int ERROR_TAIL_LINES = 25;
inline constexpr int ERROR_TEXT_CHARS = 800;

using ProgressCallback = std::function<void(double)>;

RenderResult render_job(const FFmpegTools& tools, const Job& job, const RenderSettings& settings,
                        const ProgressCallback& on_progress = {}, const Signal* cancel = nullptr,
                        std::chrono::seconds timeout = JOB_TIMEOUT);

// Microseconds of one `-progress` line ("out_time_us=", "out_time_ms=", "out_time="), or none.
std::optional<qint64> _parse_out_time(const QString& line);
// "hours:minutes:seconds" in microseconds, or none.
std::optional<qint64> _hms_to_micros(const QString& text);

}  // namespace cadrilumen
