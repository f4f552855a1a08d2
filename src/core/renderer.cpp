#include "core/renderer.h"

#include "media/encoders.h"
#include "media/filters.h"
#include "media/probe.h"
#include "media/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <system_error>

namespace cadrilumen {
namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for a standard-output line lasts before cancel and time-out are looked at
// again, so that a child that stops writing is still caught.
constexpr std::chrono::milliseconds kIdleWait{100};
constexpr qint64 kMinimumOutputBytes = 1024;
// Characters of the destination's name kept in the temporary file's name.
constexpr qsizetype kPartialNameChars = 40;

QString trim_end(const QString& text) {
  qsizetype length = text.size();
  while (length > 0 && text.at(length - 1).isSpace()) {
    --length;
  }
  return text.left(length);
}

// The last non-empty lines of ffmpeg's standard error.
class ErrorTail {
 public:
  void add(const QString& line) {
    QString text = trim_end(line);
    if (text.isEmpty()) {
      return;
    }
    lines_.push_back(std::move(text));
    if (lines_.size() > static_cast<std::size_t>(ERROR_TAIL_LINES)) {
      lines_.pop_front();
    }
  }
  QString text() const {
    return QStringList(lines_.begin(), lines_.end()).join(QLatin1Char('\n')).trimmed();
  }

 private:
  std::deque<QString> lines_;
};

// What every attempt of one job shares.
struct JobRun {
  const FFmpegTools& tools;
  const Job& job;
  const RenderSettings& settings;
  const MediaInfo& media;
  QString dst;
  const ProgressCallback& on_progress;
  const Signal* cancel;
  std::chrono::seconds timeout;
  Clock::time_point start;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

RenderResult result(JobStatus status, Clock::time_point start,
                    std::optional<QString> error = std::nullopt) {
  return RenderResult{status, seconds_since(start), std::move(error), false};
}

bool is_cancelled(const Signal* cancel) {
  return cancel != nullptr && cancel->is_set();
}

void _remove_partial(const QString& path) {
  if (QFileInfo(path).isFile()) {
    QFile::remove(path);
  }
}

// The first `count` characters of `text`, never splitting a surrogate pair.
QString first_characters(const QString& text, qsizetype count) {
  QString start = text.left(count);
  if (start.size() < text.size() && !start.isEmpty() && start.back().isHighSurrogate()) {
    start.chop(1);
  }
  return start;
}

// The last `count` characters of `text`; a surrogate pair (an emoji in a file name) counts as
// one character and is never split.
QString last_characters(const QString& text, qsizetype count) {
  qsizetype start = text.size();
  for (; count > 0 && start > 0; --count) {
    --start;
    if (start > 0 && text.at(start).isLowSurrogate() && text.at(start - 1).isHighSurrogate()) {
      --start;
    }
  }
  return text.mid(start);
}

// ffmpeg writes here and the file takes the destination's name only once it is complete, so a
// crash or a power cut never leaves a half-written video under the final name. The suffix stays
// that of the destination because ffmpeg picks the container by it. Only the start of the name
// is kept, so that a destination name near the file system's length limit still has a valid
// temporary sibling.
QString partial_path_for(const QString& dst) {
  const QFileInfo info(dst);
  const QString suffix = info.suffix().isEmpty() ? QStringLiteral("mp4") : info.suffix();
  return info.dir().filePath(QStringLiteral(".%1.part-%2.%3")
                                 .arg(first_characters(info.completeBaseName(), kPartialNameChars),
                                      QString::number(QRandomGenerator::global()->generate(), 16),
                                      suffix));
}

// Renames `from` onto `to`, replacing an existing file in one step.
bool replace_file(const QString& from, const QString& to, QString& error) {
  std::error_code code;
  std::filesystem::rename(QFileInfo(from).filesystemAbsoluteFilePath(),
                          QFileInfo(to).filesystemAbsoluteFilePath(), code);
  error = QString::fromStdString(code.message());
  return !code;
}

void report_progress(const JobRun& run, const QString& line) {
  if (!run.on_progress || run.media.duration <= 0.0) {
    return;
  }
  if (const auto micros = _parse_out_time(line)) {
    run.on_progress(std::min(1.0, static_cast<double>(*micros) / (run.media.duration * 1e6)));
  }
}

RenderResult _run(const JobRun& run, const EncodeConfig& encode) {
  const QString partial = partial_path_for(run.dst);
  QStringList command;
  try {
    command = build_command(run.tools, run.job.src, partial, run.settings.frame,
                            run.settings.watermark, run.media, encode);
  } catch (const FilterError& error) {
    return result(JobStatus::FAILED, run.start, error.message());
  } catch (const std::invalid_argument& error) {
    return result(JobStatus::FAILED, run.start, QString::fromUtf8(error.what()));
  }

  ErrorTail tail;
  ChildProcess child;
  child.on_error_line([&tail](const QString& line) { tail.add(line); });
  if (!child.start(command)) {
    return result(JobStatus::FAILED, run.start,
                  QStringLiteral("não foi possível iniciar o ffmpeg (%1): %2")
                      .arg(QDir::toNativeSeparators(run.tools.ffmpeg), child.error()));
  }
  // Every failed or cancelled attempt leaves neither the partial file nor an older output.
  const auto discard_output = [&] {
    _remove_partial(partial);
    _remove_partial(run.dst);
  };

  const auto deadline = Clock::now() + run.timeout;
  bool interrupted = false;
  try {
    QString line;
    for (;;) {
      const ChildProcess::Read read = child.read_line(line, kIdleWait);
      if (read == ChildProcess::Read::End) {
        break;
      }
      if (is_cancelled(run.cancel)) {
        interrupted = true;
        break;
      }
      if (Clock::now() > deadline) {
        tail.add(QStringLiteral("tempo limite de %1s excedido").arg(run.timeout.count()));
        interrupted = true;
        break;
      }
      if (read == ChildProcess::Read::Line) {
        report_progress(run, line);
      }
    }
  } catch (...) {
    child.terminate(KILL_GRACE);
    child.wait_for_exit();
    discard_output();
    throw;
  }
  if (interrupted) {
    child.terminate(KILL_GRACE);
  }
  const int exit_code = child.wait_for_exit();

  if (interrupted) {
    discard_output();
    if (is_cancelled(run.cancel)) {
      return result(JobStatus::CANCELLED, run.start);
    }
    return result(JobStatus::FAILED, run.start, tail.text());
  }
  if (exit_code != 0) {
    discard_output();
    QString detail = tail.text();
    if (detail.isEmpty()) {
      detail = QStringLiteral("ffmpeg terminou com código %1").arg(exit_code);
    }
    return result(JobStatus::FAILED, run.start, last_characters(detail, ERROR_TEXT_CHARS));
  }
  const QFileInfo written(partial);
  if (!written.isFile() || written.size() < kMinimumOutputBytes) {
    discard_output();
    return result(JobStatus::FAILED, run.start,
                  QStringLiteral("ffmpeg terminou sem erro mas o arquivo saiu vazio"));
  }
  QString rename_error;
  if (!replace_file(partial, run.dst, rename_error)) {
    discard_output();
    return result(JobStatus::FAILED, run.start,
                  QStringLiteral("não foi possível gravar %1: %2")
                      .arg(QDir::toNativeSeparators(run.dst), rename_error));
  }
  if (run.on_progress) {
    run.on_progress(1.0);
  }
  return result(JobStatus::DONE, run.start);
}

RenderResult render_attempts(const FFmpegTools& tools, const Job& job,
                             const RenderSettings& settings, const ProgressCallback& on_progress,
                             const Signal* cancel, std::chrono::seconds timeout,
                             Clock::time_point start) {
  const QString dst = _absolute(job.dst);
  const QString folder = QFileInfo(dst).absolutePath();
  if (!QDir().mkpath(folder)) {
    return result(JobStatus::FAILED, start,
                  QStringLiteral("não foi possível criar a pasta de destino %1")
                      .arg(QDir::toNativeSeparators(folder)));
  }
  MediaInfo media;
  try {
    media = probe(tools, _absolute(job.src));
  } catch (const ProbeError& error) {
    return result(JobStatus::FAILED, start, error.message());
  } catch (const ToolStartError& error) {
    return result(JobStatus::FAILED, start, error.message());
  }

  const JobRun run{tools, job, settings, media, dst, on_progress, cancel, timeout, start};
  RenderResult first = _run(run, settings.encode);
  if (first.status != JobStatus::FAILED || !encoders::get(settings.encode.encoder).gpu) {
    return first;
  }
  EncodeConfig cpu = settings.encode;
  cpu.encoder = encoders::CPU().id;
  RenderResult second = _run(run, cpu);
  if (second.status == JobStatus::DONE) {
    second.fell_back = true;
    return second;
  }
  first.duration = seconds_since(start);
  return first;
}

}  // namespace

RenderResult render_job(const FFmpegTools& tools, const Job& job, const RenderSettings& settings,
                        const ProgressCallback& on_progress, const Signal* cancel,
                        std::chrono::seconds timeout) {
  const auto start = Clock::now();
  // The batch expects a result for every job, whatever went wrong.
  try {
    return render_attempts(tools, job, settings, on_progress, cancel, timeout, start);
  } catch (const std::exception& error) {
    return result(JobStatus::FAILED, start,
                  QStringLiteral("erro inesperado ao renderizar %1: %2")
                      .arg(job.name(), QString::fromUtf8(error.what())));
  } catch (...) {
    return result(JobStatus::FAILED, start,
                  QStringLiteral("erro inesperado ao renderizar %1").arg(job.name()));
  }
}

std::optional<qint64> _parse_out_time(const QString& line) {
  const QString text = line.trimmed();
  const qsizetype equals = text.indexOf(QLatin1Char('='));
  if (equals < 0) {
    return std::nullopt;
  }
  const QStringView key = QStringView(text).left(equals);
  const QStringView value = QStringView(text).mid(equals + 1);
  if (key == QLatin1String("out_time_us") || key == QLatin1String("out_time_ms")) {
    bool ok = false;
    const qint64 micros = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(std::max<qint64>(0, micros)) : std::nullopt;
  }
  if (key == QLatin1String("out_time")) {
    return _hms_to_micros(value.toString());
  }
  return std::nullopt;
}

std::optional<qint64> _hms_to_micros(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() != 3) {
    return std::nullopt;
  }
  bool hours_ok = false;
  bool minutes_ok = false;
  bool seconds_ok = false;
  const qint64 hours = parts[0].toLongLong(&hours_ok);
  const qint64 minutes = parts[1].toLongLong(&minutes_ok);
  const double seconds = parts[2].toDouble(&seconds_ok);
  if (!hours_ok || !minutes_ok || !seconds_ok || !std::isfinite(seconds)) {
    return std::nullopt;
  }
  // ffmpeg writes six decimals, which a double holds only approximately (2.050022 s is
  // 2050021.9999999998 us): a thousandth of a microsecond keeps truncation on the written digit,
  // so this reading agrees with out_time_us of the same block.
  const double micros = std::trunc(
      (static_cast<double>(hours) * 3600.0 + static_cast<double>(minutes) * 60.0 + seconds) * 1e6 +
      1e-3);
  constexpr double kLargest = 9.0e18;  // below the qint64 limit, far beyond any video
  return static_cast<qint64>(std::clamp(micros, 0.0, kLargest));
}

}  // namespace cadrilumen
