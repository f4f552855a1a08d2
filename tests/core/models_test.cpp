/*
 * Checks how job states turn into text and back, the values that records derive or start with, and
 * the event queue under several threads. In the queue test four producers fill one queue while the
 * test thread empties it by polling, which checks both the order within each producer and the
 * total count.
 */
#include "core/models.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace cadrilumen {
namespace {

TEST(JobStatus, TextValuesAndTerminalStates) {
  const std::vector<std::pair<JobStatus, const char*>> members{
      {JobStatus::PENDING, "pending"}, {JobStatus::RUNNING, "running"},
      {JobStatus::DONE, "done"},       {JobStatus::FAILED, "failed"},
      {JobStatus::SKIPPED, "skipped"}, {JobStatus::CANCELLED, "cancelled"},
  };
  for (const auto& [member, text] : members) {
    EXPECT_EQ(status_text(member), QLatin1String(text));
    EXPECT_EQ(status_from_text(QLatin1String(text)), member);
  }
  // The lookup is case-sensitive: a capital letter makes the text unknown, and unknown text gives
  // no value.
  EXPECT_EQ(status_from_text(QStringLiteral("Done")), std::nullopt);
  EXPECT_EQ(TERMINAL, (std::set<JobStatus>{JobStatus::DONE, JobStatus::FAILED, JobStatus::SKIPPED,
                                           JobStatus::CANCELLED}));
}

TEST(Records, DerivedValues) {
  Job job;
  job.src = QStringLiteral("/entrada/perfil_a/clip 01.mov");
  EXPECT_EQ(job.name(), QStringLiteral("clip 01.mov"));
  const BatchStats stats{10, 3, 2, 4, 1, 0.0};
  EXPECT_EQ(stats.finished(), 10);
  const RenderSettings settings;
  EXPECT_TRUE(settings.recursive);
  EXPECT_TRUE(settings.skip_existing);
  EXPECT_EQ(settings.workers, 2);
  EXPECT_EQ(settings.encode.encoder, QStringLiteral("libx264"));
}

TEST(EventQueue, ManyProducersKeepEachSendersOrder) {
  EventQueue queue;
  EXPECT_EQ(queue.try_take(), std::nullopt);
  constexpr int kProducers = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kEach; ++i) {
        queue.put(JobProgress{p, static_cast<double>(i), 0.0});
      }
      // Queued last by the same thread, so when it is taken this producer's 2000 progress events
      // must already have come out.
      queue.put(LogLine{QStringLiteral("fim %1").arg(p)});
    });
  }
  std::map<int, int> next;
  int finished = 0;
  int taken = 0;
  while (finished < kProducers) {
    const std::optional<Event> event = queue.try_take();
    if (!event) {
      std::this_thread::yield();
      continue;
    }
    ++taken;
    if (const auto* progress = std::get_if<JobProgress>(&*event)) {
      // A missing key starts at 0, so each producer's fractions must arrive as 0, 1, 2 and so on;
      // a lost, repeated or swapped event breaks the chain.
      EXPECT_EQ(progress->fraction, next[progress->index]++);
    } else {
      ASSERT_TRUE(std::holds_alternative<LogLine>(*event));
      EXPECT_EQ(std::get<LogLine>(*event).level, QStringLiteral("info"));
      ++finished;
    }
  }
  for (std::thread& producer : producers) {
    producer.join();
  }
  // 4 x (2000 + 1) = 8004 events.
  EXPECT_EQ(taken, kProducers * (kEach + 1));
  EXPECT_TRUE(queue.empty());
  for (int p = 0; p < kProducers; ++p) {
    EXPECT_EQ(next[p], kEach);
  }
}

}  // namespace
}  // namespace cadrilumen
