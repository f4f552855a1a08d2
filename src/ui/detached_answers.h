// Work that may take without bound (a walk of "/", a folder on a share that hangs) runs on a
// detached thread, so it holds neither the UI thread nor the window's close. Its answer reaches
// the context object on the context's thread unless the gate was closed first, which the owner
// does as it goes.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace cadrilumen::ui {

class DetachedAnswers {
 public:
  DetachedAnswers() = default;
  DetachedAnswers(const DetachedAnswers&) = delete;
  DetachedAnswers& operator=(const DetachedAnswers&) = delete;
  ~DetachedAnswers() { close(); }

  // From here on no answer is delivered; a work still running ends on its own thread.
  void close() {
    const std::lock_guard lock(gate_->mutex);
    gate_->open = false;
  }

  // Runs `work()` (which must not throw) on a detached thread, then `answer(result)` on the
  // thread of `context`, which must outlive the gate's close.
  template <typename Work, typename Answer>
  void run(QObject* context, Work work, Answer answer) {
    std::thread([gate = gate_, context, work = std::move(work),
                 answer = std::move(answer)]() mutable {
      auto result = work();
      const std::lock_guard lock(gate->mutex);
      if (gate->open) {
        QMetaObject::invokeMethod(
            context,
            [answer = std::move(answer), result = std::move(result)]() mutable {
              answer(std::move(result));
            },
            Qt::QueuedConnection);
      }
    }).detach();
  }

 private:
  struct Gate {
    std::mutex mutex;
    bool open = true;  // guarded by mutex
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace cadrilumen::ui
