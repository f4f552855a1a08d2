// Many independent runs on a fixed number of threads, for tests and benchmarks. The runs may draw
// text, so the threads are Qt's (QtThread).
#pragma once

#include "media/qt_thread.h"

#include <atomic>
#include <cstddef>
#include <vector>

namespace cadrilumen::fixtures {

// `run(n)` for n = 0 .. count-1 on `workers` threads, each thread taking the next n as soon as it
// is free; false when any run returned false.
template <typename Run>
bool run_in_parallel(std::size_t count, int workers, const Run& run) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  std::vector<QtThread> threads;
  for (int i = 0; i < workers; ++i) {
    threads.emplace_back([&] {
      for (std::size_t n = next++; n < count; n = next++) {
        if (!run(n)) {
          ok = false;
        }
      }
    });
  }
  for (QtThread& thread : threads) {
    thread.join();
  }
  return ok;
}

}  // namespace cadrilumen::fixtures
