// A thread for work that draws text: started by Qt itself (QThread), joined like a std::thread.
//
// Qt keeps a thread's font engines (FreeType's data included) with the thread. On a thread Qt
// did not start, such as a std::thread, it adopts the thread and frees that data after the
// thread has gone; on Windows from its adopted-thread watcher, another thread, which crashes in
// ~QtFreetypeData once the fonts were used. A QThread frees it on itself as it ends.
#pragma once

#include <QThread>

#include <memory>
#include <utility>

namespace cadrilumen {

class DrawingThread {
 public:
  DrawingThread() = default;
  template <typename Work>
  explicit DrawingThread(Work&& work) : thread_(QThread::create(std::forward<Work>(work))) {
    thread_->start();
  }
  // Joined, never left running: a running QThread must not be destroyed.
  ~DrawingThread() { join(); }
  DrawingThread(DrawingThread&&) noexcept = default;
  DrawingThread& operator=(DrawingThread&& other) noexcept {
    join();
    thread_ = std::move(other.thread_);
    return *this;
  }

  bool joinable() const { return thread_ != nullptr; }
  // Waits for the work to end.
  void join() {
    if (thread_) {
      thread_->wait();
      thread_.reset();
    }
  }

 private:
  std::unique_ptr<QThread> thread_;
};

}  // namespace cadrilumen
