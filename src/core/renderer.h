// Rendering one job with ffmpeg: progress, time-out, cancel, partial-file removal and the CPU
// retry after a hardware-encoder failure. An earlier output at the destination is replaced only
// by a complete new file: a cancelled or failed render leaves it as it was.
#pragma once

#include "core/models.h"
#include "core/signal.h"
#include "media/locator.h"
#include "media/probe.h"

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
// An attempt whose progress time has not advanced for this long is given up: an input that
// ffmpeg cannot decode makes it spin without ever producing a frame. Time in which this process
// did not run (stopped with Ctrl-Z, the machine asleep) does not count.
inline constexpr std::chrono::seconds STALL_TIMEOUT{120};
// Non-empty standard-error lines kept, and characters of them kept in a failure text.
inline constexpr int ERROR_TAIL_LINES = 25;
inline constexpr int ERROR_TEXT_CHARS = 800;

using ProgressCallback = std::function<void(double)>;
// The media of a job's source (its native absolute path) for the render to use in place of its
// own probe; throws as probe() does. A batch hands over what it probed while earlier jobs ran.
using MediaLookup = std::function<MediaInfo(const QString& source)>;

RenderResult render_job(const FFmpegTools& tools, const Job& job, const RenderSettings& settings,
                        const ProgressCallback& on_progress = {}, const Signal* cancel = nullptr,
                        std::chrono::seconds timeout = JOB_TIMEOUT,
                        std::chrono::seconds stall = STALL_TIMEOUT, const MediaLookup& media = {});

// Threads of one render's filter graph with `workers` renders at once on `cores` cores: half the
// cores each render leaves x264, up to 6 (more measured slower), so a batch of 4 does not
// oversubscribe them while a render alone on a large machine gets the threads it can use.
int filter_graph_threads(int workers, int cores);

// The ffmpeg command of one job, as the batch runs it and the dry run prints it: the frame and
// mark laid as their composed still (made when missing, media/still.h), the filter graph's
// threads chosen for the batch's workers, `encode` for the encoder. Throws FilterError.
QStringList job_command(const FFmpegTools& tools, const QString& src, const QString& dst,
                        const RenderSettings& settings, const MediaInfo& media,
                        const EncodeConfig& encode, bool progress = true);

// Removes the temporary files (and their locks) that renders which can no longer finish left in
// `folder`; those of live renders, in this process or another, stay.
void remove_abandoned_temporaries(const QString& folder);

// True for the names of the files a render writes beside its destination while it works (the
// temporary video and its lock); they are never videos of the user's.
bool _is_render_temporary(const QString& file_name);

// A finished render carries the name of the source it was made from, in the file system's
// extended attributes, so that a later scan over a folder that is both input and output can
// tell its own outputs from the user's videos (on Windows a named stream, written only where
// volume_info() says the volume has them). Empty when `path` carries none (or the file system
// keeps no such attributes).
QString _rendered_from(const QString& path);
bool _mark_rendered_from(const QString& path, const QString& source_name);

// Microseconds of one `-progress` line ("out_time_us=", "out_time_ms=", "out_time="), or none.
std::optional<qint64> _parse_out_time(const QString& line);
// "hours:minutes:seconds" in microseconds, or none.
std::optional<qint64> _hms_to_micros(const QString& text);

}  // namespace cadrilumen
