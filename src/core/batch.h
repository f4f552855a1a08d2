// A batch of jobs rendered on 1 to 4 worker threads, with pause, resume and cancel; everything
// that happens is reported as event records on the window's queue.
#pragma once

#include "core/models.h"
#include "core/renderer.h"
#include "core/signal.h"
#include "media/locator.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace cadrilumen {
namespace detail {
class LiveRunners;
}

// The fraction of a batch that is done, each job weighed by its media length: `done` holds each
// job's rendered fraction (1 once it ended, whatever the outcome) and `lengths` its length in
// seconds, 0 while not known, negative for a file ffprobe cannot read (its render fails at once
// and weighs nothing); an unknown length weighs the mean of the known ones.
double weighted_fraction(const std::vector<double>& done, const std::vector<double>& lengths);

class BatchRunner {
 public:
  // Shortest gap between two progress events of one job (a fraction of 1.0 always passes).
  static constexpr std::chrono::milliseconds PROGRESS_INTERVAL{120};
  static constexpr int MAX_WORKERS = 4;
  // Renders at once for `pending` jobs when `workers` are asked for: never more renders than
  // jobs, so the filter graphs of a short batch get the cores the idle workers would leave.
  static int workers_for(int workers, std::size_t pending);

  using RenderFunction =
      std::function<RenderResult(const FFmpegTools&, const Job&, const RenderSettings&,
                                 const ProgressCallback&, const Signal* cancel)>;

  // `events` must outlive the runner. `render` defaults to render_job, given the media the
  // runner probed ahead.
  BatchRunner(FFmpegTools tools, EventQueue& events, RenderFunction render = {});
  // Cancels a running batch and waits for all of its threads: every ffmpeg child is stopped and
  // its partial output removed before this returns.
  ~BatchRunner();
  BatchRunner(const BatchRunner&) = delete;
  BatchRunner& operator=(const BatchRunner&) = delete;

  // Starts rendering the PENDING jobs; false (and nothing started) while a batch runs or when
  // nothing is pending. Returns at once.
  bool start(std::vector<Job> jobs, RenderSettings settings);
  // Each does nothing when it does not apply; all return at once.
  void pause();
  void resume();
  void cancel();

  bool is_running() const { return running_.load(); }
  bool is_paused() const { return !resume_.is_set(); }
  // A snapshot of the live counters.
  BatchStats stats() const;
  // A snapshot of the batch's jobs with the statuses written so far.
  std::vector<Job> jobs() const;
  // The media lengths in seconds probed so far, by job index (-1 for a file ffprobe cannot
  // read). They weigh each job in the batch fraction of the progress events.
  std::map<int, double> lengths() const;

 private:
  friend class detail::LiveRunners;

  void _worker();
  std::optional<std::size_t> _next_job();
  void _run_one(std::size_t position);
  RenderResult _render_safely(std::size_t position, const ProgressCallback& on_progress);
  double _overall_locked() const;
  // Probes every queued file that no worker has reached, in queue order, until the batch is
  // cancelled: the lengths weigh the progress, and each render takes its media from here, so
  // that no encode waits for its own probe.
  void _probe_ahead();
  // The media of the job at `position` for its render: what was probed ahead (waiting for a
  // probe in flight), or a probe of its own when none was made, it failed, or the file changed
  // since. Throws as probe() does.
  MediaInfo _media_of(std::size_t position, const QString& source);
  // Probes the file at `position` (claimed as PROBING by the caller), records its length and
  // media, and wakes the worker waiting for it. Returns the probe's failure, if any.
  std::exception_ptr _probe_into(std::size_t position, const QString& source, int timeout_s);
  void _supervise();
  // Cancels and joins; with `quiet` nothing more is put on the queue (used at program exit,
  // when the queue may be gone).
  void _stop(bool quiet);
  void _send(Event event);

  const FFmpegTools tools_;
  EventQueue& events_;
  const RenderFunction render_;  // empty: render_job with the media probed ahead

  mutable std::mutex mutex_;  // pending_, queued_, done_, lengths_, stats_ and the jobs' results
  // Held by pause, resume and cancel until their notice is queued, and by the supervisor while it
  // ends the batch, so that no notice can follow BatchFinished. Taken before mutex_.
  std::mutex control_mutex_;
  std::vector<Job> jobs_;
  RenderSettings settings_;
  std::deque<std::size_t> pending_;        // positions in jobs_ still to start, in order
  std::vector<std::size_t> queued_;        // positions in jobs_ this batch renders, in order
  std::map<std::size_t, double> done_;     // position in jobs_ -> fraction rendered (1 = ended)
  std::map<std::size_t, double> lengths_;  // position in jobs_ -> probed media seconds
  // What was probed of each queued file and when: the file's size and times at that moment tell
  // whether the media still holds when its render starts.
  struct Probed {
    enum class State { WAITING, PROBING, DONE };
    State state = State::WAITING;
    std::optional<MediaInfo> media;  // none when the probe failed
    QString stamp;
  };
  std::map<std::size_t, Probed> probes_;
  std::condition_variable probed_;  // with mutex_: a probe became DONE
  BatchStats stats_;

  Signal cancel_;
  Signal resume_{true};  // set = running freely, clear = paused
  std::atomic<bool> running_{false};
  std::atomic<bool> quiet_{false};
  std::chrono::steady_clock::time_point start_time_;
  std::vector<std::thread> workers_;
  std::thread supervisor_;
};

}  // namespace cadrilumen
