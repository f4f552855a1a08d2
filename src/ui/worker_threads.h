// A window section's worker thread and the joining of the ones that have returned.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace cadrilumen::ui {

struct WorkerThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;  // set by the thread as its last step
};

// Joins the workers that have returned and drops them; never waits for a running one (UI
// thread).
inline void reap_ended(std::vector<WorkerThread>& workers) {
  std::erase_if(workers, [](WorkerThread& worker) {
    if (!worker.done->load()) {
      return false;
    }
    worker.thread.join();
    return true;
  });
}

}  // namespace cadrilumen::ui
