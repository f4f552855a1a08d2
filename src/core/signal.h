// A waitable set/clear flag shared between threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace cadrilumen {

class Signal {
 public:
  explicit Signal(bool initially_set = false) : set_(initially_set) {}

  void set() {
    {
      std::lock_guard lock(mutex_);
      set_.store(true);
    }
    changed_.notify_all();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    set_.store(false);
  }
  // Never blocks.
  bool is_set() const { return set_.load(); }
  void wait() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return set_.load(); });
  }
  // True when the flag was set within `timeout`.
  bool wait_for(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return set_.load(); });
  }

 private:
  std::atomic<bool> set_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
};

}  // namespace cadrilumen
