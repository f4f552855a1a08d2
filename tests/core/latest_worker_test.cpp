// The newest-order worker: what runs when orders arrive faster than they are carried out, where
// results arrive, and that stopping or destroying it leaves no thread and no job half done.
// Also run under ThreadSanitizer.
#include "core/latest_worker.h"

#include "fixtures.h"
#include "media/process.h"

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace cadrilumen {
namespace {

// A door a job waits at until the test opens it; `reached` tells that the job is there.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait_reached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return reached_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

// The numbers of the jobs that ran, in order, written from the worker's thread.
class Ran {
 public:
  void add(int n) {
    const std::lock_guard lock(mutex_);
    order_.push_back(n);
  }
  std::vector<int> order() const {
    const std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> order_;
};

TEST(LatestWorker, OrdersGivenWhileOneRunsLeaveOnlyTheNewestWaiting) {
  LatestWorker worker;
  Ran ran;
  Gate gate;
  EXPECT_TRUE(worker.idle());
  worker.submit([&] {
    gate.wait();
    ran.add(1);
  });
  ASSERT_TRUE(gate.wait_reached());
  for (int n = 2; n <= 10; ++n) {
    worker.submit([&ran, n] { ran.add(n); });
  }
  EXPECT_FALSE(worker.idle());
  gate.open();
  worker.wait_idle();
  EXPECT_TRUE(worker.idle());
  EXPECT_EQ(ran.order(), (std::vector<int>{1, 10}));

  // Idle again, the next order runs at once; one that throws does not end the worker.
  worker.submit([] { throw std::runtime_error("job failed"); });
  worker.wait_idle();
  worker.submit([&] { ran.add(11); });
  worker.wait_idle();
  EXPECT_EQ(ran.order(), (std::vector<int>{1, 10, 11}));
}

// Stopping (or destroying) waits for the running job, however long it takes, and leaves no
// thread behind.
TEST(LatestWorker, StoppingFinishesTheRunningJobAndDropsOrFinishesTheWaitingOne) {
  enum class End { Stop, StopFinishing, Destroy };
  struct Case {
    const char* name;
    End end;
    std::vector<int> ran;
  };
  const Case cases[] = {
      {"stop", End::Stop, {1}},
      {"stop finishing the waiting job", End::StopFinishing, {1, 2}},
      {"destroy", End::Destroy, {1}},
  };
  for (const Case& c : cases) {
    auto worker = std::make_unique<LatestWorker>();
    Ran ran;
    Gate gate;
    worker->submit([&] {
      gate.wait();
      ran.add(1);
    });
    ASSERT_TRUE(gate.wait_reached()) << c.name;
    worker->submit([&] { ran.add(2); });
    std::atomic<bool> ended{false};
    std::thread ender([&] {
      if (c.end == End::Destroy) {
        worker.reset();
      } else {
        worker->stop(c.end == End::StopFinishing);
      }
      ended = true;
    });
    EXPECT_FALSE(QTest::qWaitFor([&] { return ended.load(); }, 200))
        << c.name << ": returned while its job was still running";
    gate.open();
    ender.join();
    EXPECT_EQ(ran.order(), c.ran) << c.name;
    if (worker) {
      EXPECT_TRUE(worker->idle()) << c.name;
      // Stopped is stopped: a later order is not run, a second stop returns at once.
      worker->submit([&] { ran.add(3); });
      worker->stop();
      worker->wait_idle();
      EXPECT_EQ(ran.order(), c.ran) << c.name;
    }
  }
}

// A job waiting for a child that never ends would hold stop() (and so the window's close) for
// the child's whole time-out: the child is killed instead, and the waiting order's child is
// never started.
TEST(LatestWorker, StoppingKillsTheChildProcessOfTheRunningJob) {
  QTemporaryDir dir;
  const QString marker = QStringLiteral("cl-worker-hang");
  const QString tool = fixtures::hanging_tool(dir.path(), marker);
  LatestWorker worker;
  std::atomic<int> outcome{-1};
  std::atomic<bool> second_ran{false};
  worker.submit(
      [&] { outcome = static_cast<int>(run_process({tool}, std::chrono::minutes(30)).outcome); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixtures::count_processes(marker) == 1; }, 30000));
  worker.submit([&] {
    run_process({tool}, std::chrono::minutes(30));
    second_ran = true;
  });
  worker.stop();
  EXPECT_EQ(outcome.load(), static_cast<int>(ProcessResult::Outcome::Crashed));
  EXPECT_FALSE(second_ran.load());
  EXPECT_EQ(fixtures::count_processes(marker), 0);
}

TEST(LatestWorker, AResultArrivesOnTheContextsThreadAndGoesWithTheContext) {
  auto context = std::make_unique<QObject>();
  LatestWorker worker;
  std::vector<int> delivered;
  bool on_context_thread = true;
  QThread* worker_thread = nullptr;
  worker.submit<int>(
      [&] {
        worker_thread = QThread::currentThread();
        return 42;
      },
      context.get(),
      [&](int value) {
        on_context_thread = on_context_thread && QThread::currentThread() == context->thread();
        delivered.push_back(value);
      });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.empty(); }, 30000));
  EXPECT_EQ(delivered, std::vector<int>{42});
  EXPECT_TRUE(on_context_thread);
  EXPECT_NE(worker_thread, QThread::currentThread());

  // A result posted but not yet delivered when the context goes is never delivered.
  worker.submit<int>([] { return 7; }, context.get(),
                     [&](int value) { delivered.push_back(value); });
  worker.stop(true);
  context.reset();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(delivered, std::vector<int>{42});
}

}  // namespace
}  // namespace cadrilumen
