/*
 * Builds the Portuguese texts that report a batch: log entries from its events, the remaining-time
 * estimate and the closing status and counts. The functions keep no state between calls, so they
 * can be called in any order; only the line-break pattern and the table of known failures are
 * static, and both are constant. An estimate passes from time_left through _fmt_time to
 * time_left_text, while a failed job's entry takes its detail from last_line.
 */
#include "core/log_text.h"

#include "media/filters.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace cadrilumen {
namespace {

// Below this batch fraction the elapsed time says too little about the rest.
constexpr double ESTIMATE_MIN_OVERALL = 0.02;
// Counted in QString's UTF-16 units; the indent in front of the detail comes on top.
constexpr int ERROR_DETAIL_CHARS = 180;

// The last line of `text`; a trailing line break does not start an empty line.
QString last_line(const QString& text) {
  // "\r\n" has to come first: with "\r" ahead of it, a Windows line break would count as two and
  // yield an empty line between.
  static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
  QStringList lines = text.split(breaks);
  // Empty text splits into one empty string, so the size check keeps back() valid. Only one
  // trailing break is forgiven: "a\n" gives "a", "a\n\n" gives an empty line.
  if (lines.size() > 1 && lines.back().isEmpty()) {
    lines.removeLast();
  }
  return lines.back();
}

}  // namespace

QString console_line(const QString& text, const QTime& time) {
  return time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + text;
}

// Fractions are cut, not rounded: 59.9 gives "59s", 125 gives "2min 05s" and 3725 gives "1h
// 02min", its seconds dropped. NaN fails the comparison and counts as 0.
QString _fmt_time(double seconds) {
  const long long s = seconds > 0 ? static_cast<long long>(std::trunc(seconds)) : 0;
  if (s < 60) {
    return QStringLiteral("%1s").arg(s);
  }
  if (s < 3600) {
    return QStringLiteral("%1min %2s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
  }
  return QStringLiteral("%1h %2min").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
}

std::optional<double> time_left(double elapsed, double overall) {
  // Written as a negation so that NaN also gives no estimate; it keeps zero away from the division
  // below.
  if (!(overall > ESTIMATE_MIN_OVERALL)) {
    return std::nullopt;
  }
  // The projected total less the time spent: 30 s at 0.25 projects 120 s, so 90 s are left.
  return elapsed / overall - elapsed;
}

QString time_left_text(double elapsed, double overall) {
  const std::optional<double> left = time_left(elapsed, overall);
  return left ? QStringLiteral("~") + _fmt_time(*left) + QStringLiteral(" restantes") : QString();
}

QString failure_reason(const QString& error) {
  struct Known {
    const char* needle;  // UTF-8
    const char* reason;
  };
  static const Known known[] = {
      {"Invalid data found when processing input",
       "o arquivo não é um vídeo que o ffmpeg consiga ler (corrompido ou incompleto)"},
      {"não tem stream de vídeo", "o arquivo não tem faixa de vídeo"},
      {"matches no streams", "o arquivo não tem faixa de vídeo"},
      {"does not contain any stream", "o arquivo não tem faixa de vídeo"},
      {"No space left on device", "não há espaço livre no disco da pasta de saída"},
      {"Permission denied", "sem permissão para ler o vídeo ou gravar na pasta de saída"},
  };
  // The first entry found anywhere in the text wins, so table order decides when an error matches
  // several.
  for (const Known& k : known) {
    if (error.contains(QString::fromUtf8(k.needle), Qt::CaseInsensitive)) {
      return QString::fromUtf8(k.reason);
    }
  }
  // Searched from the end. SkipEmptyParts drops only zero-length parts, so lines of spaces or a
  // lone "\r" still need the trimmed check.
  const QStringList lines = error.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
    if (!line->trimmed().isEmpty()) {
      return line->trimmed();
    }
  }
  return QStringLiteral("erro desconhecido");
}

LogEntry batch_started_line(const BatchStarted& event) {
  return {QStringLiteral("Iniciando: %1 vídeo(s) na fila.").arg(event.total),
          QStringLiteral("accent")};
}

std::vector<LogEntry> job_finished_lines(const JobFinished& event) {
  // The name goes in last, so a "%1" within a file name is not taken for a placeholder by a later
  // arg().
  const QString head =
      QStringLiteral("[%1/%2] %3 … ").arg(event.index).arg(event.total).arg(event.name);
  if (event.status == JobStatus::DONE) {
    return {{head + QStringLiteral("OK (%1s)").arg(QString::number(event.duration, 'f', 1)),
             QStringLiteral("ok")}};
  }
  if (event.status == JobStatus::CANCELLED) {
    return {{head + QStringLiteral("cancelado"), QStringLiteral("warn")}};
  }
  std::vector<LogEntry> lines{{head + QStringLiteral("FALHOU"), QStringLiteral("error")}};
  if (event.error && !event.error->isEmpty()) {
    lines.push_back({QStringLiteral("    ") + last_line(*event.error).left(ERROR_DETAIL_CHARS),
                     QStringLiteral("error")});
  }
  return lines;
}

LogEntry batch_finished_line(const BatchFinished& event) {
  const BatchStats& stats = event.stats;
  return {QStringLiteral("Fim: %1 ok, %2 erro, %3 cancelado em %4s.")
              .arg(stats.done)
              .arg(stats.failed)
              .arg(stats.cancelled)
              .arg(nearest(stats.elapsed)),
          event.cancelled ? QStringLiteral("warn") : QStringLiteral("accent")};
}

QString ffmpeg_short_version(const QString& version_line) {
  QString text = version_line;
  text.remove(QStringLiteral("ffmpeg version "));
  // Trimming first matters: leading whitespace would make section 0 empty.
  return text.trimmed().section(QRegularExpression(QStringLiteral("\\s")), 0, 0);
}

QString finish_status_text(int failed, int cancelled) {
  // Cancellation outranks failure: 3 failed and 1 cancelled reads "Cancelado".
  if (cancelled > 0) {
    return QStringLiteral("Cancelado");
  }
  return failed > 0 ? QStringLiteral("Concluído com falhas") : QStringLiteral("Concluído");
}

QString finish_counts_text(int done, int failed, int cancelled) {
  return QStringLiteral("%1 ok · %2 erro · %3 cancelado").arg(done).arg(failed).arg(cancelled);
}

}  // namespace cadrilumen
