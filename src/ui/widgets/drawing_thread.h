// The drawing thread of a widget: frame draws, newest first, and a queue of lesser jobs.
#pragma once

#include "core/latest_worker.h"

#include <QMetaObject>
#include <QObject>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace cadrilumen::ui {

// Runs a widget's drawing one job at a time: frame draws, of which only the newest waiting one
// is kept, before the queued jobs (the gallery pass). Every job hands the worker one order:
// take the next job and run it, until none is left. A job reads only regular files (a FIFO or a
// device is refused before it is opened), so stopping waits for the running one.
class DrawingThread {
 public:
  // Hands a call to the widget's thread, unless the drawer has stopped.
  using Post = std::function<void(std::function<void()>)>;
  using Job = std::function<void(const Post&)>;

  explicit DrawingThread(QObject* target) : target_(target) {}
  ~DrawingThread() { stop(); }
  DrawingThread(const DrawingThread&) = delete;
  DrawingThread& operator=(const DrawingThread&) = delete;

  // Replaces the waiting frame draw, if any.
  void draw(Job job) {
    {
      const std::lock_guard lock(mutex_);
      if (target_ == nullptr) {
        return;
      }
      draw_ = std::move(job);
    }
    worker_.submit([this] { _run_all(); });
  }

  void queue(Job job) {
    {
      const std::lock_guard lock(mutex_);
      if (target_ == nullptr) {
        return;
      }
      jobs_.push_back(std::move(job));
    }
    worker_.submit([this] { _run_all(); });
  }

  // Drops the waiting jobs and stops posting; returns once the running job has ended.
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      draw_.reset();
      jobs_.clear();
      target_ = nullptr;
    }
    worker_.stop();
  }

  // Nothing running or waiting: every result has been posted.
  bool idle() const { return worker_.idle(); }

 private:
  // Worker thread.
  void _run_all() {
    const Post post = [this](std::function<void()> call) {
      // Under the lock: stop() clears the target before the widget is destroyed.
      const std::lock_guard lock(mutex_);
      if (target_ != nullptr) {
        QMetaObject::invokeMethod(target_, std::move(call), Qt::QueuedConnection);
      }
    };
    for (;;) {
      Job job;
      {
        const std::lock_guard lock(mutex_);
        if (draw_) {
          job = std::move(*draw_);
          draw_.reset();
        } else if (!jobs_.empty()) {
          job = std::move(jobs_.front());
          jobs_.pop_front();
        } else {
          return;
        }
      }
      try {
        job(post);
      } catch (...) {
        // A failed drawing shows nothing.
      }
    }
  }

  mutable std::mutex mutex_;
  std::optional<Job> draw_;  // guarded by mutex_, as the queue and the target
  std::deque<Job> jobs_;
  QObject* target_;      // null once stopped
  LatestWorker worker_;  // last: stopped before the members its jobs use go
};

}  // namespace cadrilumen::ui
