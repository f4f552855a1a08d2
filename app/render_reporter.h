// Where a command-line run's lines go: the console's log lines, one progress line redrawn in
// place on a terminal, or one JSON object per event.
#pragma once

#include "core/batch.h"
#include "core/log_text.h"
#include "core/models.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace cadrilumen {

class RenderReporter {
 public:
  RenderReporter() = default;
  virtual ~RenderReporter() = default;
  RenderReporter(const RenderReporter&) = delete;
  RenderReporter& operator=(const RenderReporter&) = delete;

  // The jobs the batch's events will name by index.
  virtual void set_jobs(const std::vector<Job>& jobs);
  virtual void log(const LogEntry& entry) = 0;
  // The ffmpeg command of one job of a dry run.
  virtual void command(const Job& job, const QStringList& arguments) = 0;
  void handle(const Event& event, const BatchRunner& runner);

 protected:
  virtual void batch_started(const BatchStarted& event) = 0;
  virtual void job_started(const JobStarted& event) = 0;
  virtual void job_progress(const JobProgress& event, const BatchRunner& runner) = 0;
  virtual void job_finished(const JobFinished& event) = 0;
  virtual void batch_finished(const BatchFinished& event) = 0;
};

// The log lines with their time, the commands shell-quoted on standard output.
class PlainReporter : public RenderReporter {
 public:
  // `log_stream` takes the log lines; a dry run keeps standard output for the commands alone.
  explicit PlainReporter(std::FILE* log_stream) : log_stream_(log_stream) {}

  void log(const LogEntry& entry) override;
  void command(const Job& job, const QStringList& arguments) override;

 protected:
  void batch_started(const BatchStarted& event) override;
  void job_started(const JobStarted& event) override;
  void job_progress(const JobProgress& event, const BatchRunner& runner) override;
  void job_finished(const JobFinished& event) override;
  void batch_finished(const BatchFinished& event) override;

 private:
  std::FILE* const log_stream_;
};

// The plain lines on standard output with a progress line below them, redrawn in place:
// "[#####-----]  42%  3/7  [4] a.mp4, [5] b.mp4  ~1min 05s restantes", then a summary line.
class TerminalReporter : public PlainReporter {
 public:
  TerminalReporter() : PlainReporter(stdout) {}

  void log(const LogEntry& entry) override;

 protected:
  void batch_started(const BatchStarted& event) override;
  void job_started(const JobStarted& event) override;
  void job_progress(const JobProgress& event, const BatchRunner& runner) override;
  void job_finished(const JobFinished& event) override;
  void batch_finished(const BatchFinished& event) override;

 private:
  double seconds_since_start() const;
  void redraw();
  void draw_progress();

  bool progress_shown_ = false;
  int total_ = 0;
  int finished_ = 0;
  double overall_ = 0.0;
  QString time_left_;
  std::map<int, QString> current_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// One JSON object per line and event on standard output, job events with their paths.
class JsonReporter : public RenderReporter {
 public:
  void set_jobs(const std::vector<Job>& jobs) override;
  void log(const LogEntry& entry) override;
  void command(const Job& job, const QStringList& arguments) override;

 protected:
  void batch_started(const BatchStarted& event) override;
  void job_started(const JobStarted& event) override;
  void job_progress(const JobProgress& event, const BatchRunner& runner) override;
  void job_finished(const JobFinished& event) override;
  void batch_finished(const BatchFinished& event) override;

 private:
  // The source and destination of job `index`, null for a job it was not given.
  nlohmann::ordered_json job_paths(int index) const;

  std::map<int, Job> jobs_;
};

// One argument written for a POSIX shell: as is when it holds only safe characters, otherwise
// in single quotes.
QString shell_quote(const QString& argument);

}  // namespace cadrilumen
