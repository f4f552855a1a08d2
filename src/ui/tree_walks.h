// Walks of folder trees, which may take long (a drop or a load of "/"): one at a time on a
// worker, only the newest order waiting. A running walk is told to give up once a newer one is
// asked for or the owner goes, so the owner's stop joins it within moments and the window's
// close never waits for a whole tree.
#pragma once

#include "core/latest_worker.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

namespace cadrilumen::ui {

class TreeWalks {
 public:
  // Tells a walk to give up: it returns what it has, and its answer is no longer wanted.
  using Stopped = std::function<bool()>;

  TreeWalks() = default;
  TreeWalks(const TreeWalks&) = delete;
  TreeWalks& operator=(const TreeWalks&) = delete;
  ~TreeWalks() { stop(); }

  // Runs `work(stopped)` (which must not throw) on the worker, then `answer(result)` on the
  // thread of `context`, whose owner stops the walks before it goes. A walk superseded while
  // it runs still answers; the owner's generation tells it apart. UI thread.
  template <typename Work, typename Answer>
  void run(QObject* context, Work work, Answer answer) {
    using Result = std::invoke_result_t<Work&, const Stopped&>;
    const int generation = current_.load() + 1;
    current_.store(generation);
    worker_.submit<Result>(
        [this, generation, work = std::move(work)]() mutable {
          const Stopped stopped = [this, generation] { return current_.load() != generation; };
          return work(stopped);
        },
        context, std::function<void(Result)>(std::move(answer)));
  }

  // No more walks; the running one gives up and is joined, and nothing more answers.
  void stop() {
    current_.store(-1);
    worker_.stop();
  }

 private:
  std::atomic<int> current_{0};  // the walk that may run on; -1 once stopped
  LatestWorker worker_;          // last: stopped before the counter goes
};

}  // namespace cadrilumen::ui
