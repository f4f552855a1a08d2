// A thread for work that may draw text: started by Qt itself (QThread), used like a std::thread.
//
// Qt keeps a thread's font engines (FreeType's data included) with the thread. A thread Qt did
// not start, such as a std::thread, it adopts, and frees that data after the thread has gone;
// on Windows from its adopted-thread watcher, another thread, which crashes in ~QtFreetypeData
// once fonts were used. A QThread frees it on itself as it ends.
#pragma once

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

namespace cadrilumen {

class QtThread {
 public:
  QtThread() = default;
  // Not for another QtThread, which is moved.
  template <typename Work,
            typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<Work>, QtThread>>>
  explicit QtThread(Work&& work)
      : done_(std::make_shared<std::atomic<bool>>(false)),
        thread_(QThread::create([work = std::forward<Work>(work), done = done_]() mutable {
          work();
          done->store(true, std::memory_order_release);
        })) {
    thread_->start();
  }
  // Joined, never left running: a running QThread must not be destroyed.
  ~QtThread() { join(); }
  QtThread(QtThread&&) noexcept = default;
  QtThread& operator=(QtThread&& other) noexcept {
    join();
    done_ = std::move(other.done_);
    thread_ = std::move(other.thread_);
    return *this;
  }

  bool joinable() const { return thread_ != nullptr; }
  // Waits for the work to end.
  void join() {
    if (thread_) {
      thread_->wait();
      // Qt's wait synchronizes inside Qt, which thread checkers do not see: the work's end is
      // also handed over here, so everything it did is visibly done before the joiner goes on.
      static_cast<void>(done_->load(std::memory_order_acquire));
      thread_.reset();
    }
  }

 private:
  std::shared_ptr<std::atomic<bool>> done_;
  std::unique_ptr<QThread> thread_;
};

}  // namespace cadrilumen
