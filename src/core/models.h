// Jobs, render settings, batch counters and the event records that cross threads.
#pragma once

#include "media/filters.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace cadrilumen {

enum class JobStatus { PENDING, RUNNING, DONE, FAILED, SKIPPED, CANCELLED };

// "pending", "running", "done", "failed", "skipped", "cancelled"
QString status_text(JobStatus status);
std::optional<JobStatus> status_from_text(const QString& text);

inline const std::set<JobStatus> TERMINAL = {JobStatus::DONE, JobStatus::FAILED, JobStatus::SKIPPED,
                                             JobStatus::CANCELLED};

struct Job {
  int index = 0;  // 1-based position in the list as built, skipped jobs included
  QString src;
  QString dst;
  JobStatus status = JobStatus::PENDING;
  std::optional<QString> error;
  double duration = 0.0;  // wall time of the render, seconds

  // File name of the source, with extension, without folder.
  QString name() const;
};

struct RenderSettings {
  QString input_dir;
  QString output_dir;
  std::optional<FrameConfig> frame;
  std::optional<WatermarkConfig> watermark;
  EncodeConfig encode;
  bool recursive = true;
  bool skip_existing = true;
  int workers = 2;
};

struct BatchStats {
  int total = 0;
  int done = 0;
  int failed = 0;
  int skipped = 0;
  int cancelled = 0;
  double elapsed = 0.0;

  int finished() const { return done + failed + skipped + cancelled; }
};

struct BatchStarted {
  int total = 0;
};
struct JobStarted {
  int index = 0;
  int total = 0;
  QString name;
};
struct JobProgress {
  int index = 0;
  double fraction = 0.0;
  double overall = 0.0;
};
struct JobFinished {
  int index = 0;
  int total = 0;
  QString name;
  JobStatus status = JobStatus::PENDING;
  double duration = 0.0;
  std::optional<QString> error;
};
struct BatchFinished {
  BatchStats stats;
  bool cancelled = false;
};
struct LogLine {
  QString text;
  QString level = QStringLiteral("info");
};
struct PreviewClip {
  QStringList frames;
  QString name;
};
struct EncodersDetected {
  QStringList available;
  bool verbose = true;
};
struct ThumbReady {
  QString video;
  QString thumb;
};

using Event = std::variant<BatchStarted, JobStarted, JobProgress, JobFinished, BatchFinished,
                           LogLine, PreviewClip, EncodersDetected, ThumbReady>;

// Unbounded first-in first-out queue: any thread puts, the one consumer takes without waiting.
class EventQueue {
 public:
  void put(Event event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
// GCC 12 at -O3 follows the variant's move through every alternative and reports the strings of
// the ones not held as uninitialized: a false alarm, silenced here alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  std::optional<Event> try_take() {
    std::lock_guard lock(mutex_);
    if (events_.empty()) {
      return std::nullopt;
    }
    Event event = std::move(events_.front());
    events_.pop_front();
    return event;
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  bool empty() const {
    std::lock_guard lock(mutex_);
    return events_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Event> events_;
};

}  // namespace cadrilumen
