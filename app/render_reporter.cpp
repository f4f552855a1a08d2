/*
 * Writes the progress of a run to the console in one of three forms: plain log lines, log lines
 * above a progress bar redrawn in place, or one JSON object per line. RenderReporter::handle
 * receives each batch event and passes it to the matching hook, which the reporters override.
 * TerminalReporter builds on PlainReporter and adds the state of the bar, which is drawn only
 * between the start and the end of the batch. JsonReporter needs set_jobs before the events, since
 * they carry an index and a name but not the paths.
 */
#include "render_reporter.h"

#include "console_io.h"

#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace cadrilumen {
namespace {

using OrderedJson = nlohmann::ordered_json;

constexpr int BAR_WIDTH = 24;

std::string utf8(const QString& text) {
  return text.toStdString();
}

// A missing text becomes null instead of being left out, so readers find the key in either case.
OrderedJson optional_text(const std::optional<QString>& text) {
  return text ? OrderedJson(utf8(*text)) : OrderedJson(nullptr);
}

// An indent of -1 keeps the object on one line, and line breaks inside strings are escaped, so a
// reader can split the output by lines. The replace handler substitutes invalid UTF-8, where the
// default one would throw.
void write_json(const OrderedJson& object) {
  write_out(
      QString::fromStdString(object.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)) +
      QLatin1Char('\n'));
}

// Clears the progress line so that a line can be written in its place.
const QString CLEAR_LINE = QStringLiteral("\r\x1b[K");

}  // namespace

// Does nothing by default; JsonReporter overrides it to keep the jobs.
void RenderReporter::set_jobs(const std::vector<Job>&) {}

void RenderReporter::handle(const Event& event, const BatchRunner& runner) {
  // The branch is picked at compile time from the event's type, and a type without a branch
  // compiles to nothing.
  std::visit(
      [&](const auto& e) {
        using Kind = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<Kind, BatchStarted>) {
          batch_started(e);
        } else if constexpr (std::is_same_v<Kind, JobStarted>) {
          job_started(e);
        } else if constexpr (std::is_same_v<Kind, JobProgress>) {
          job_progress(e, runner);
        } else if constexpr (std::is_same_v<Kind, JobFinished>) {
          job_finished(e);
        } else if constexpr (std::is_same_v<Kind, LogLine>) {
          log({e.text, e.level});
        } else if constexpr (std::is_same_v<Kind, BatchFinished>) {
          batch_finished(e);
        }
        // The window's events (clips, encoders, thumbnails) never reach the command.
      },
      event);
}

void PlainReporter::log(const LogEntry& entry) {
  write_out(console_line(entry.text, QTime::currentTime()) + QLatin1Char('\n'), log_stream_);
}

// Prints the command bare, without the time that log lines get, and with each argument quoted so
// the line can be pasted into a POSIX shell. It does not use log_stream_, so it can be separated
// from a log sent elsewhere.
void PlainReporter::command(const Job&, const QStringList& arguments) {
  QStringList quoted;
  for (const QString& argument : arguments) {
    quoted.append(shell_quote(argument));
  }
  write_out(quoted.join(QLatin1Char(' ')) + QLatin1Char('\n'));
}

void PlainReporter::batch_started(const BatchStarted& event) {
  log(batch_started_line(event));
}

void PlainReporter::job_started(const JobStarted&) {}

void PlainReporter::job_progress(const JobProgress&, const BatchRunner&) {}

void PlainReporter::job_finished(const JobFinished& event) {
  for (const LogEntry& line : job_finished_lines(event)) {
    log(line);
  }
}

void PlainReporter::batch_finished(const BatchFinished& event) {
  log(batch_finished_line(event));
}

// While the bar is shown, the entry takes over its line and the bar is drawn again below. Both
// then go through the same default stream, which keeps them in order.
void TerminalReporter::log(const LogEntry& entry) {
  if (!progress_shown_) {
    PlainReporter::log(entry);
    return;
  }
  write_out(CLEAR_LINE + console_line(entry.text, QTime::currentTime()) + QLatin1Char('\n'));
  draw_progress();
}

// progress_shown_ is set after the opening line is logged; set earlier, that log call would
// already draw the bar, and it would be drawn twice.
void TerminalReporter::batch_started(const BatchStarted& event) {
  total_ = event.total;
  started_ = std::chrono::steady_clock::now();
  PlainReporter::batch_started(event);
  progress_shown_ = true;
  draw_progress();
}

void TerminalReporter::job_started(const JobStarted& event) {
  // Several jobs can run at once, so names are kept by index until job_finished removes them.
  current_[event.index] = event.name;
  redraw();
}

void TerminalReporter::job_progress(const JobProgress& event, const BatchRunner& runner) {
  const BatchStats stats = runner.stats();
  overall_ = event.overall;
  // Skipped jobs are not part of this count.
  finished_ = stats.done + stats.failed + stats.cancelled;
  time_left_ = time_left_text(seconds_since_start(), overall_);
  redraw();
}

void TerminalReporter::job_finished(const JobFinished& event) {
  // Removed before the result is logged, because logging redraws the bar and would still show the
  // finished video as running.
  current_.erase(event.index);
  PlainReporter::job_finished(event);
}

void TerminalReporter::batch_finished(const BatchFinished& event) {
  // The bar is cleared and switched off first, so that the closing lines are not followed by a new
  // one.
  if (progress_shown_) {
    write_out(CLEAR_LINE);
    progress_shown_ = false;
  }
  PlainReporter::batch_finished(event);
  const BatchStats& s = event.stats;
  write_out(finish_status_text(s.failed, s.cancelled) + QStringLiteral(" — ") +
            finish_counts_text(s.done, s.failed, s.cancelled) + QStringLiteral(" · tempo total ") +
            _fmt_time(s.elapsed) + QLatin1Char('\n'));
}

double TerminalReporter::seconds_since_start() const {
  // The steady clock does not jump when the system time is changed.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void TerminalReporter::redraw() {
  if (progress_shown_) {
    draw_progress();
  }
}

// Cut to the terminal's width so that it never wraps and can be redrawn in place.
void TerminalReporter::draw_progress() {
  // Clamping keeps both parts of the bar from having a negative length. At 0.5 it shows 12 of 24
  // marks and 50%; at 0.999 the casts round down to 23 marks and 99%, so 100% appears only when
  // everything is done.
  const double fraction = std::clamp(overall_, 0.0, 1.0);
  const int filled = static_cast<int>(fraction * BAR_WIDTH);
  QStringList names;
  for (const auto& [index, name] : current_) {
    names.append(QStringLiteral("[%1] %2").arg(index).arg(name));
  }
  QString line =
      QStringLiteral("[%1%2] %3%  %4 / %5")
          .arg(QString(filled, QLatin1Char('#')), QString(BAR_WIDTH - filled, QLatin1Char('-')))
          .arg(static_cast<int>(fraction * 100), 3)
          .arg(finished_)
          .arg(total_);
  if (!names.isEmpty()) {
    line += QStringLiteral("  ") + names.join(QStringLiteral(", "));
  }
  if (!time_left_.isEmpty()) {
    line += QStringLiteral("  ") + time_left_;
  }
  // One column is left free so the cursor does not wrap to the next line. The minimum of 1 matters
  // because QString::left returns the whole string for a negative length.
  write_out(CLEAR_LINE + line.left(std::max(1, terminal_columns() - 1)));
}

void JsonReporter::set_jobs(const std::vector<Job>& jobs) {
  for (const Job& job : jobs) {
    jobs_[job.index] = job;
  }
}

// An index that set_jobs did not supply gives null paths, so both keys are still present.
OrderedJson JsonReporter::job_paths(int index) const {
  const auto job = jobs_.find(index);
  if (job == jobs_.end()) {
    return {{"src", nullptr}, {"dst", nullptr}};
  }
  return {{"src", utf8(job->second.src)}, {"dst", utf8(job->second.dst)}};
}

void JsonReporter::log(const LogEntry& entry) {
  write_json({{"event", "log"}, {"level", utf8(entry.level)}, {"text", utf8(entry.text)}});
}

void JsonReporter::command(const Job& job, const QStringList& arguments) {
  // Created as an array explicitly, so a command without arguments is written as [] and not null.
  // The arguments stay unquoted, one element each.
  OrderedJson list = OrderedJson::array();
  for (const QString& argument : arguments) {
    list.push_back(utf8(argument));
  }
  write_json({{"event", "command"},
              {"index", job.index},
              {"src", utf8(job.src)},
              {"dst", utf8(job.dst)},
              {"command", std::move(list)}});
}

void JsonReporter::batch_started(const BatchStarted& event) {
  write_json({{"event", "batch_started"}, {"total", event.total}});
}

void JsonReporter::job_started(const JobStarted& event) {
  OrderedJson object{{"event", "job_started"},
                     {"index", event.index},
                     {"total", event.total},
                     {"name", utf8(event.name)}};
  // The keys keep their insertion order, so src and dst come after those set above.
  object.update(job_paths(event.index));
  write_json(object);
}

void JsonReporter::job_progress(const JobProgress& event, const BatchRunner&) {
  write_json({{"event", "job_progress"},
              {"index", event.index},
              {"fraction", event.fraction},
              {"overall", event.overall}});
}

void JsonReporter::job_finished(const JobFinished& event) {
  OrderedJson object{{"event", "job_finished"},
                     {"index", event.index},
                     {"total", event.total},
                     {"name", utf8(event.name)},
                     {"status", utf8(status_text(event.status))},
                     {"duration", event.duration},
                     {"error", optional_text(event.error)}};
  object.update(job_paths(event.index));
  write_json(object);
}

void JsonReporter::batch_finished(const BatchFinished& event) {
  const BatchStats& s = event.stats;
  // The outer cancelled comes from the event itself, the one inside stats from the batch's
  // counters.
  write_json({{"event", "batch_finished"},
              {"cancelled", event.cancelled},
              {"stats",
               {{"total", s.total},
                {"done", s.done},
                {"failed", s.failed},
                {"skipped", s.skipped},
                {"cancelled", s.cancelled},
                {"elapsed", s.elapsed}}}});
}

QString shell_quote(const QString& argument) {
  // The expression needs at least one character, so an empty argument is quoted as '' instead of
  // vanishing from the command.
  static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
  if (safe.match(argument).hasMatch()) {
    return argument;
  }
  QString quoted = argument;
  // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
  // quote added and the quoting reopened: it's becomes 'it'\''s'.
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace cadrilumen
