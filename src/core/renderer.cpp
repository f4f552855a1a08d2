#include "core/renderer.h"

#include "core/paths.h"
#include "core/volume.h"

#include "media/encoders.h"
#include "media/filters.h"
#include "media/probe.h"
#include "media/process.h"
#include "media/still.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <sys/xattr.h>
#endif
#endif

namespace cadrilumen {
namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for a standard-output line lasts before cancel and time-out are looked at
// again, so that a child that stops writing is still caught.
constexpr std::chrono::milliseconds kIdleWait{100};
// The most that one turn of the reading loop adds to the time without progress. A turn lasts
// about kIdleWait; a far longer one means this process did not run meanwhile (the program
// stopped with Ctrl-Z, the machine asleep, a progress callback that held the thread) and ffmpeg
// could not be heard, which is no stall of ffmpeg's.
constexpr std::chrono::seconds kLongestTurn{1};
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
  std::chrono::seconds stall;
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

QString lock_path_for(const QString& partial) {
  return partial + QStringLiteral(".lock");
}

// The locks that renders of this process hold, by path. A clean-up never asks the file system
// about these: where locks are emulated per process (NFS turns flock into byte-range locks), a
// second open of a lock this process holds would be granted, and closing it would even drop the
// live render's lock.
class LiveLocks {
 public:
  void add(const QString& path) {
    const std::lock_guard guard(mutex_);
    ++paths_[path];
  }
  void remove(const QString& path) {
    const std::lock_guard guard(mutex_);
    if (--paths_[path] <= 0) {
      paths_.remove(path);
    }
  }
  bool contains(const QString& path) const {
    const std::lock_guard guard(mutex_);
    return paths_.contains(path);
  }

 private:
  mutable std::mutex mutex_;
  QHash<QString, int> paths_;  // how many locks of this process are being taken or held there
};

// Never destroyed: a render still running on a worker thread when the program exits must not
// find it gone.
LiveLocks& live_locks() {
  static LiveLocks* const locks = new LiveLocks;
  return *locks;
}

// Held by a live render for as long as its temporary file exists: an advisory lock that the
// system drops when the process ends in any way, kill and power cut included, so a temporary
// file whose lock nobody holds was left behind by a render that can no longer finish it.
class RenderLock {
 public:
  explicit RenderLock(const QString& path) : path_(path) {
    // Known as live before the lock file can be seen, so a clean-up in this process never
    // takes it for an abandoned one.
    live_locks().add(path_);
    acquire();
    if (!held()) {
      live_locks().remove(path_);
    }
  }
  ~RenderLock() {
    if (!held()) {
      return;
    }
#if defined(Q_OS_WIN)
    CloseHandle(handle_);
#else
    QFile::remove(path_);
    ::close(fd_);
#endif
    live_locks().remove(path_);
  }
  RenderLock(const RenderLock&) = delete;
  RenderLock& operator=(const RenderLock&) = delete;

  bool held() const {
#if defined(Q_OS_WIN)
    return handle_ != INVALID_HANDLE_VALUE;
#else
    return fd_ >= 0;
#endif
  }

  // True when no live render holds the lock at `path` (or there is none); the lock file is
  // then removed.
  static bool release_if_abandoned(const QString& path) {
    if (live_locks().contains(path)) {
      return false;
    }
#if defined(Q_OS_WIN)
    const HANDLE handle =
        CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()),
                    GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    CloseHandle(handle);
    return true;
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      return errno == ENOENT;
    }
    const bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (abandoned) {
      QFile::remove(path);
    }
    ::close(fd);
    return abandoned;
#endif
  }

 private:
  void acquire() {
#if defined(Q_OS_WIN)
    // No sharing: another process cannot open it while this handle is open, and the file goes
    // away with the handle.
    handle_ = CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path_).utf16()),
                          GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
#else
    // Locked under a name that no clean-up looks at, then given its real name in one step: a
    // lock file is never visible unlocked, so no clean-up can take a starting render for an
    // abandoned one.
    const QByteArray name = QFile::encodeName(path_);
    const QByteArray unlocked = name + ".new";
    const int fd = ::open(unlocked.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      return;
    }
    // A file system that keeps no locks (an NFS mount without its lock service answers ENOLCK)
    // still gets its renders: the file is then live by this process's own list, and since no
    // clean-up anywhere can lock it either, none takes it for abandoned.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    // rename, not link: FAT and exFAT drives have no hard links. The names are random, so
    // nothing is replaced.
    if (locked && ::rename(unlocked.constData(), name.constData()) == 0) {
      fd_ = fd;
    } else {
      ::close(fd);
      ::unlink(unlocked.constData());
    }
#endif
  }
  QString path_;
#if defined(Q_OS_WIN)
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

// Never destroyed, like the live locks: a worker's clean-up may still use it at exit.
const QRegularExpression& temporary_name_pattern() {
  static const QRegularExpression* const pattern =
      new QRegularExpression(QStringLiteral("^\\..+\\.part-[0-9a-f]+\\.[^.]+(\\.lock)?$"));
  return *pattern;
}

// Temporary files that earlier renders left behind in `folder` (a crash, a power cut, a killed
// program), those whose name starts with `prefix`, are removed; those of a render still running,
// in this process or another, are kept.
void remove_abandoned_partials_in(const QString& folder_path, const QString& prefix) {
  const QDir folder(folder_path);
  QSet<QString> partials;
  for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (!name.startsWith(prefix) || !_is_render_temporary(name)) {
      continue;
    }
    QString partial = name;
    if (partial.endsWith(QLatin1String(".lock"))) {
      partial.chop(5);
    }
    partials.insert(folder.filePath(partial));
  }
  for (const QString& partial : partials) {
    if (RenderLock::release_if_abandoned(lock_path_for(partial))) {
      _remove_partial(partial);
    }
  }
}

// Those of earlier renders of this destination.
void remove_abandoned_partials(const QString& dst) {
  const QFileInfo info(dst);
  remove_abandoned_partials_in(
      info.absolutePath(), QStringLiteral(".%1.part-")
                               .arg(first_characters(info.completeBaseName(), kPartialNameChars)));
}

// Renames `from` onto `to`, replacing an existing file in one step.
bool replace_file(const QString& from, const QString& to, QString& error) {
  std::error_code code;
  std::filesystem::rename(QFileInfo(from).filesystemAbsoluteFilePath(),
                          QFileInfo(to).filesystemAbsoluteFilePath(), code);
  error = QString::fromStdString(code.message());
  return !code;
}

void report_progress(const JobRun& run, qint64 micros) {
  if (!run.on_progress || run.media.duration <= 0.0) {
    return;
  }
  run.on_progress(std::min(1.0, static_cast<double>(micros) / (run.media.duration * 1e6)));
}

#if defined(Q_OS_WIN)
// "pela exceção 0xC0000005 (STATUS_ACCESS_VIOLATION)": a Windows process that crashed ends with
// the exception's status code as its exit code.
QString crash_text(quint32 code) {
  struct Name {
    quint32 code;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {0xC0000005u, "STATUS_ACCESS_VIOLATION"}, {0xC000001Du, "STATUS_ILLEGAL_INSTRUCTION"},
      {0xC0000017u, "STATUS_NO_MEMORY"},        {0xC0000094u, "STATUS_INTEGER_DIVIDE_BY_ZERO"},
      {0xC00000FDu, "STATUS_STACK_OVERFLOW"},   {0xC000013Au, "STATUS_CONTROL_C_EXIT"},
      {0xC0000135u, "STATUS_DLL_NOT_FOUND"},    {0xC0000139u, "STATUS_ENTRYPOINT_NOT_FOUND"},
      {0xC0000374u, "STATUS_HEAP_CORRUPTION"},  {0xC0000409u, "STATUS_STACK_BUFFER_OVERRUN"},
  };
  const QString text = QStringLiteral("pela exceção 0x") +
                       QStringLiteral("%1").arg(code, 8, 16, QLatin1Char('0')).toUpper();
  for (const Name& name : kNames) {
    if (name.code == code) {
      return text + QStringLiteral(" (%1)").arg(QLatin1String(name.name));
    }
  }
  return text;
}
#else
// "pelo sinal 9 (SIGKILL)" for the signals that end an ffmpeg in practice.
QString crash_text(quint32 number) {
  struct Name {
    int number;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {SIGTERM, "SIGTERM"}, {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"},
      {SIGILL, "SIGILL"},   {SIGKILL, "SIGKILL"}, {SIGINT, "SIGINT"},   {SIGHUP, "SIGHUP"},
      {SIGBUS, "SIGBUS"},   {SIGPIPE, "SIGPIPE"}, {SIGQUIT, "SIGQUIT"},
  };
  for (const Name& name : kNames) {
    if (static_cast<quint32>(name.number) == number) {
      return QStringLiteral("pelo sinal %1 (%2)").arg(number).arg(QLatin1String(name.name));
    }
  }
  return QStringLiteral("pelo sinal %1").arg(number);
}
#endif

RenderResult _run(const JobRun& run, const EncodeConfig& encode) {
  remove_abandoned_partials(run.dst);
  QString partial = partial_path_for(run.dst);
  std::optional<RenderLock> lock;
  lock.emplace(lock_path_for(partial));
  for (int tries = 1; !lock->held() && tries < 8; ++tries) {
    partial = partial_path_for(run.dst);
    lock.emplace(lock_path_for(partial));
  }
  if (!lock->held()) {
    return result(JobStatus::FAILED, run.start,
                  QStringLiteral("não foi possível gravar na pasta %1")
                      .arg(QDir::toNativeSeparators(QFileInfo(run.dst).absolutePath())));
  }
  QStringList command;
  try {
    command = job_command(run.tools, run.job.src, partial, run.settings, run.media, encode);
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
  // A failed or cancelled attempt removes only its partial file: an earlier output at the
  // destination is replaced by a complete new one or not at all.

  const auto deadline = Clock::now() + run.timeout;
  // The time without progress starts again whenever ffmpeg's progress time goes beyond what it
  // reported so far; other lines and repeated times do not count as progress.
  Clock::duration without_progress{0};
  auto previous_turn = Clock::now();
  qint64 furthest = -1;
  bool interrupted = false;
  try {
    QString line;
    for (;;) {
      const ChildProcess::Read read = child.read_line(line, kIdleWait);
      const auto now = Clock::now();
      without_progress += std::min<Clock::duration>(now - previous_turn, kLongestTurn);
      previous_turn = now;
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
      if (without_progress > run.stall) {
        tail.add(
            QStringLiteral("ffmpeg parou de avançar (%1s sem progresso)").arg(run.stall.count()));
        interrupted = true;
        break;
      }
      if (read != ChildProcess::Read::Line) {
        continue;
      }
      if (const std::optional<qint64> micros = _parse_out_time(line)) {
        if (*micros > furthest) {
          furthest = *micros;
          without_progress = Clock::duration::zero();
        }
        report_progress(run, *micros);
      }
    }
  } catch (...) {
    child.terminate(KILL_GRACE);
    child.wait_for_exit();
    _remove_partial(partial);
    throw;
  }
  if (interrupted) {
    child.terminate(KILL_GRACE);
  }
  const int exit_code = child.wait_for_exit();

  if (interrupted) {
    _remove_partial(partial);
    if (is_cancelled(run.cancel)) {
      return result(JobStatus::CANCELLED, run.start);
    }
    return result(JobStatus::FAILED, run.start, tail.text());
  }
  if (child.crashed()) {
    _remove_partial(partial);
    // What ended it goes last, so the cut to the last characters keeps it.
    QString detail = tail.text();
    const QString ended =
        QStringLiteral("ffmpeg foi encerrado %1").arg(crash_text(child.crash_code()));
    detail = detail.isEmpty() ? ended : detail + QLatin1Char('\n') + ended;
    return result(JobStatus::FAILED, run.start, last_characters(detail, ERROR_TEXT_CHARS));
  }
  if (exit_code != 0) {
    _remove_partial(partial);
    QString detail = tail.text();
    if (detail.isEmpty()) {
      detail = QStringLiteral("ffmpeg terminou com código %1").arg(exit_code);
    }
    return result(JobStatus::FAILED, run.start, last_characters(detail, ERROR_TEXT_CHARS));
  }
  const QFileInfo written(partial);
  if (!written.isFile() || written.size() < kMinimumOutputBytes) {
    _remove_partial(partial);
    return result(JobStatus::FAILED, run.start,
                  QStringLiteral("ffmpeg terminou sem erro mas o arquivo saiu vazio"));
  }
  // Only a finished file carries the mark; a file system without extended attributes simply
  // keeps none.
  _mark_rendered_from(partial, QFileInfo(run.job.src).fileName());
  QString rename_error;
  if (!replace_file(partial, run.dst, rename_error)) {
    _remove_partial(partial);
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
                             std::chrono::seconds stall, const MediaLookup& lookup,
                             Clock::time_point start) {
  const QString dst = paths::native_absolute(job.dst);
  const QString folder = QFileInfo(dst).absolutePath();
  if (!QDir().mkpath(folder)) {
    return result(JobStatus::FAILED, start,
                  QStringLiteral("não foi possível criar a pasta de destino %1")
                      .arg(QDir::toNativeSeparators(folder)));
  }
  MediaInfo media;
  try {
    const QString source = paths::native_absolute(job.src);
    media = lookup ? lookup(source) : probe(tools, source);
  } catch (const ProbeError& error) {
    return result(JobStatus::FAILED, start, error.message());
  } catch (const ToolStartError& error) {
    return result(JobStatus::FAILED, start, error.message());
  }

  const JobRun run{tools, job, settings, media, dst, on_progress, cancel, timeout, stall, start};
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

int filter_graph_threads(int workers, int cores) {
  return std::clamp(cores / (2 * std::max(1, workers)), 1, 6);
}

QStringList job_command(const FFmpegTools& tools, const QString& src, const QString& dst,
                        const RenderSettings& settings, const MediaInfo& media,
                        const EncodeConfig& encode, bool progress) {
  EncodeConfig threaded = encode;
  threaded.filter_threads =
      filter_graph_threads(std::clamp(settings.workers, 1, 4), QThread::idealThreadCount());
  return build_command(tools, src, dst, settings.frame, settings.watermark, media, threaded,
                       progress, composed_still(tools, settings.frame, settings.watermark));
}

RenderResult render_job(const FFmpegTools& tools, const Job& job, const RenderSettings& settings,
                        const ProgressCallback& on_progress, const Signal* cancel,
                        std::chrono::seconds timeout, std::chrono::seconds stall,
                        const MediaLookup& media) {
  const auto start = Clock::now();
  // The batch expects a result for every job, whatever went wrong.
  try {
    return render_attempts(tools, job, settings, on_progress, cancel, timeout, stall, media, start);
  } catch (const std::exception& error) {
    return result(JobStatus::FAILED, start,
                  QStringLiteral("erro inesperado ao renderizar %1: %2")
                      .arg(job.name(), QString::fromUtf8(error.what())));
  } catch (...) {
    return result(JobStatus::FAILED, start,
                  QStringLiteral("erro inesperado ao renderizar %1").arg(job.name()));
  }
}

void remove_abandoned_temporaries(const QString& folder) {
  remove_abandoned_partials_in(folder, QStringLiteral("."));
}

bool _is_render_temporary(const QString& file_name) {
  return temporary_name_pattern().match(file_name).hasMatch();
}

namespace {
constexpr char kMarkName[] = "user.cadrilumen.source";
#if defined(Q_OS_WIN)
// An alternate data stream of the file: copied along with it on NTFS, absent elsewhere.
std::wstring mark_stream(const QString& path) {
  return paths::native_absolute(path).toStdWString() + L":cadrilumen.source";
}
#endif
}  // namespace

QString _rendered_from(const QString& path) {
  // Where the volume keeps no named streams, a stream name would be read as a plain file of
  // that name (FAT32 under Wine): such a volume carries no marks at all.
  if (!volume_info().has_named_streams(path)) {
    return {};
  }
#if defined(Q_OS_LINUX)
  char value[1024];
  const ssize_t size =
      ::getxattr(QFile::encodeName(path).constData(), kMarkName, value, sizeof value);
  return size > 0 ? QString::fromUtf8(value, size) : QString();
#elif defined(Q_OS_WIN)
  return QString::fromUtf8(_read_stream(mark_stream(path)));
#else
  Q_UNUSED(path);
  Q_UNUSED(kMarkName);
  return {};
#endif
}

bool _mark_rendered_from(const QString& path, const QString& source_name) {
  // Without named streams, writing "video.mp4:cadrilumen.source" would leave a stray file beside
  // the video: the mark is skipped, as on any file system without attributes.
  if (!volume_info().has_named_streams(path)) {
    return false;
  }
  const QByteArray value = source_name.toUtf8();
#if defined(Q_OS_LINUX)
  return ::setxattr(QFile::encodeName(path).constData(), kMarkName, value.constData(),
                    static_cast<std::size_t>(value.size()), 0) == 0;
#elif defined(Q_OS_WIN)
  return _write_stream(mark_stream(path), value);
#else
  Q_UNUSED(path);
  Q_UNUSED(value);
  return false;
#endif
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
