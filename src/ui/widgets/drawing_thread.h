// The drawing thread of a widget, which may be stopped while a job is stuck in a file's open().
#pragma once

#include "media/qt_thread.h"

#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace cadrilumen::ui {

// One thread that runs a widget's drawing one job at a time: frame draws, of which only the
// newest waiting one is kept, before the queued jobs (the gallery pass). A job reads files the
// user named, and opening one may block without bound (a file on a share that hangs), so
// stopping waits for a running job only a little while: after that the thread is let go, its
// state shared with it, and what it posts afterwards reaches nobody.
class DrawingThread {
 public:
  // Hands a call to the widget's thread, unless the drawer has stopped.
  using Post = std::function<void(std::function<void()>)>;
  using Job = std::function<void(const Post&)>;

  explicit DrawingThread(QObject* target) : state_(std::make_shared<State>(target)) {
    thread_ = QtThread([state = state_] { _run(state); });
  }
  ~DrawingThread() { stop(); }
  DrawingThread(const DrawingThread&) = delete;
  DrawingThread& operator=(const DrawingThread&) = delete;

  // Replaces the waiting frame draw, if any.
  void draw(Job job) {
    {
      const std::lock_guard lock(state_->mutex);
      if (state_->stopping) {
        return;
      }
      state_->draw = std::move(job);
    }
    state_->wake.notify_one();
  }

  void queue(Job job) {
    {
      const std::lock_guard lock(state_->mutex);
      if (state_->stopping) {
        return;
      }
      state_->jobs.push_back(std::move(job));
    }
    state_->wake.notify_one();
  }

  // Drops the waiting jobs and stops posting; the thread is joined once its running job ends,
  // or let go when that takes longer than STOP_WAIT.
  void stop() {
    bool busy = false;
    {
      std::unique_lock lock(state_->mutex);
      state_->stopping = true;
      state_->draw.reset();
      state_->jobs.clear();
      state_->target = nullptr;
      // A drawing normally ends within moments; a thread cut off while it still runs could find
      // the program's statics gone at exit.
      busy = !state_->ended.wait_for(lock, STOP_WAIT, [&] { return !state_->busy; });
    }
    state_->wake.notify_one();
    if (!thread_.joinable()) {
      return;
    }
    if (busy) {
      thread_.detach();
    } else {
      thread_.join();  // it sees `stopping` and returns without taking another job
    }
  }

  // Nothing running or waiting: every result has been posted.
  bool idle() const {
    const std::lock_guard lock(state_->mutex);
    return !state_->busy && !state_->draw && state_->jobs.empty();
  }

 private:
  struct State {
    explicit State(QObject* to) : target(to) {}
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;  // a job has ended
    std::optional<Job> draw;
    std::deque<Job> jobs;
    bool busy = false;
    bool stopping = false;
    QObject* target;  // null once stopped
  };

  static constexpr std::chrono::seconds STOP_WAIT{5};

  static void _run(const std::shared_ptr<State>& state) {
    const Post post = [state](std::function<void()> call) {
      // Under the lock: stop() clears the target before the widget is destroyed.
      const std::lock_guard lock(state->mutex);
      if (state->target != nullptr) {
        QMetaObject::invokeMethod(state->target, std::move(call), Qt::QueuedConnection);
      }
    };
    for (;;) {
      Job job;
      {
        std::unique_lock lock(state->mutex);
        state->wake.wait(lock,
                         [&] { return state->stopping || state->draw || !state->jobs.empty(); });
        if (state->stopping) {
          return;
        }
        if (state->draw) {
          job = std::move(*state->draw);
          state->draw.reset();
        } else {
          job = std::move(state->jobs.front());
          state->jobs.pop_front();
        }
        state->busy = true;
      }
      try {
        job(post);
      } catch (...) {
        // A failed drawing shows nothing.
      }
      {
        const std::lock_guard lock(state->mutex);
        state->busy = false;
      }
      state->ended.notify_all();
    }
  }

  std::shared_ptr<State> state_;
  QtThread thread_;  // Qt's: its jobs draw text
};

}  // namespace cadrilumen::ui
