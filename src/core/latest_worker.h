// One background thread for work where only the newest order counts: a picture recomposed at
// every step of a drag, the settings saved at every change, the sample still of the video just
// selected. A job handed over while another runs waits for it, and replaces any job already
// waiting; so the thread never falls behind the user, and the last order is always carried out.
// The thread starts with the first job and ends at stop() (or with the worker): no thread is
// ever detached, none outlives its owner. A job waiting for a child process (run_process) does
// not hold the stop up: the child is killed.
#pragma once

#include "media/process.h"
#include "media/qt_thread.h"

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace cadrilumen {

class LatestWorker {
 public:
  using Job = std::function<void()>;

  LatestWorker() = default;
  // stop(false): a waiting job is dropped, the running one finished.
  ~LatestWorker();
  LatestWorker(const LatestWorker&) = delete;
  LatestWorker& operator=(const LatestWorker&) = delete;

  // Runs `job` on the worker's thread after the running one; a job still waiting is dropped.
  // Nothing once stopped. A job that throws ends quietly; the next one runs.
  void submit(Job job);

  // Runs `work` as a job and hands its result to `done` on `context`'s thread, through that
  // thread's event loop. The owner of `context` stops the worker before `context` goes; a
  // result not yet delivered then goes with it.
  template <class Result>
  void submit(std::function<Result()> work, QObject* context, std::function<void(Result)> done) {
    submit([work = std::move(work), context, done = std::move(done)]() mutable {
      Result result = work();
      QMetaObject::invokeMethod(
          context,
          [done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result));
          },
          Qt::QueuedConnection);
    });
  }

  // True while no job runs or waits.
  bool idle() const;
  // Returns once no job runs or waits.
  void wait_idle();
  // Takes no more jobs; runs the waiting one first when `finish_waiting` (else drops it and
  // kills the running one's child process, if any), waits for the running one and ends the
  // thread. Later calls do nothing.
  void stop(bool finish_waiting = false);

 private:
  void _run();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Job> waiting_;  // guarded by mutex_, as the two flags
  bool running_ = false;
  bool stopping_ = false;
  ChildStop children_;  // of the jobs
  QtThread thread_;     // UI (owner's) thread only; Qt's, as jobs may draw text
};

}  // namespace cadrilumen
