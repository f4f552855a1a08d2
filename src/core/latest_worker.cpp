// The newest-order worker: one waiting slot, one thread.
#include "core/latest_worker.h"

namespace cadrilumen {

LatestWorker::~LatestWorker() {
  stop(false);
}

void LatestWorker::submit(Job job) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) {
      return;
    }
    waiting_ = std::move(job);
    if (!thread_.joinable()) {
      thread_ = QtThread([this] { _run(); });
    }
  }
  changed_.notify_all();
}

bool LatestWorker::idle() const {
  const std::lock_guard lock(mutex_);
  return !waiting_ && !running_;
}

void LatestWorker::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !waiting_ && !running_; });
}

void LatestWorker::stop(bool finish_waiting) {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    if (!finish_waiting) {
      waiting_.reset();
      children_.stop();
    }
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void LatestWorker::_run() {
  const ChildStop::Scope children(children_);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || waiting_.has_value(); });
    if (!waiting_) {
      return;  // stopping, nothing left to run
    }
    Job job = std::move(*waiting_);
    waiting_.reset();
    running_ = true;
    lock.unlock();
    try {
      job();
    } catch (...) {
      // The job's own failure: the worker goes on with the next one.
    }
    job = nullptr;  // what the job holds goes before the worker reads as idle
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace cadrilumen
