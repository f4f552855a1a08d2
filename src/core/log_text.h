// The texts with which a batch is reported to the user: the log console's lines for the batch
// events and the progress panel's estimate and end texts. Shared by the window and the
// command line so both speak alike.
#pragma once

#include "core/models.h"

#include <QString>
#include <QTime>

#include <optional>
#include <vector>

namespace cadrilumen {

// One line of the log with its level ("info", "ok", "warn", "error" or "accent").
struct LogEntry {
  QString text;
  QString level = QStringLiteral("info");
  bool operator==(const LogEntry&) const = default;
};

// `text` as the console writes it: the time as "HH:mm:ss" and two spaces in front of its first
// line.
QString console_line(const QString& text, const QTime& time);

// Seconds as "{s}s", "{m}min {ss}s" or "{h}h {mm}min"; negative times count as 0.
QString _fmt_time(double seconds);

// Seconds left of a batch `overall` done after `elapsed` seconds, at the pace so far; none
// while too little is done to tell.
std::optional<double> time_left(double elapsed, double overall);
// "~{time} restantes" of time_left; empty while it has none.
QString time_left_text(double elapsed, double overall);

LogEntry batch_started_line(const BatchStarted& event);
// The outcome line of a job, and for a failure with an error text the line of its detail.
std::vector<LogEntry> job_finished_lines(const JobFinished& event);
LogEntry batch_finished_line(const BatchFinished& event);

// Why a render failed, for the user, from its error text (ffmpeg's or ffprobe's lines
// included): the common ffmpeg failures in Portuguese, anything else as the text's last line.
QString failure_reason(const QString& error);

// The version of an `ffmpeg -version` first line ("ffmpeg version 7.1 Copyright…" gives 7.1;
// the unknown-version text gives "ffmpeg").
QString ffmpeg_short_version(const QString& version_line);

// "Cancelado", "Concluído com falhas" or "Concluído".
QString finish_status_text(int failed, int cancelled);
// "{done} ok · {failed} erro · {cancelled} cancelado"
QString finish_counts_text(int done, int failed, int cancelled);

}  // namespace cadrilumen
