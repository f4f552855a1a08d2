/*
 * Starts child processes, ties them to the life of this one and collects what they print.
 * run_process takes one child to its end under a time-out and returns both streams, while
 * ChildProcess serves a caller that loops on read_line until End. Both call prepare before the
 * start and tie_to_this_process after it. A ChildStop reaches run_process through a thread-local
 * pointer that Scope sets and puts back; ChildProcess does not consult it.
 */
#include "media/process.h"

#include <QProcess>

#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(Q_OS_LINUX)
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <csignal>
#endif

namespace cadrilumen {
namespace {

// QProcess takes its waits as int and reads -1 as no limit, so a negative duration has to become
// 0: -5 gives 0, and 3000000000 gives 2147483647.
int clamp_ms(std::chrono::milliseconds ms) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(ms.count(), 0, INT_MAX));
}

#if defined(Q_OS_WIN)
// One job object for the whole process, never closed by us: when the process ends, crash
// included, the system closes the last handle and ends every child assigned to it.
HANDLE children_job() {
  static const HANDLE job = [] {
    const HANDLE created = CreateJobObjectW(nullptr, nullptr);
    if (created != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return created;
  }();
  return job;
}

void tie_to_this_process(const QProcess& process) {
  const HANDLE job = children_job();
  if (job == nullptr) {
    return;
  }
  // Assigning a process to a job needs exactly these two rights. The handle can be closed right
  // afterwards, because the child stays in the job without it.
  const HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE,
                                   static_cast<DWORD>(process.processId()));
  if (child != nullptr) {
    AssignProcessToJobObject(job, child);
    CloseHandle(child);
  }
}
#else
void tie_to_this_process(const QProcess&) {}
#endif

std::mutex observer_mutex;
std::function<void(std::uint32_t)> creation_flags_observer;

void prepare(QProcess& process, const QStringList& command, std::uint32_t flags) {
  process.setProgram(command.value(0));
  process.setArguments(command.mid(1));
  // ffmpeg reads the keyboard for interactive commands; give it nothing to read.
  process.setStandardInputFile(QProcess::nullDevice());
#if defined(Q_OS_WIN)
  // Runs inside start(), on the starting thread. The flags are added to those Qt has already
  // chosen. The observer is called with the mutex held, so it must not call
  // _observe_creation_flags itself: that would deadlock.
  process.setCreateProcessArgumentsModifier([flags](QProcess::CreateProcessArguments* args) {
    args->flags |= flags;
    const std::lock_guard lock(observer_mutex);
    if (creation_flags_observer) {
      creation_flags_observer(static_cast<std::uint32_t>(args->flags));
    }
  });
#else
  Q_UNUSED(flags);
#endif
#if defined(Q_OS_LINUX)
  // Runs in the child between fork and exec: only async-signal-safe calls. If this process
  // died before the signal was armed, the child is already orphaned and must not run on.
  const pid_t parent = getpid();
  process.setChildProcessModifier([parent] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The order matters: a parent that died before prctl is noticed here, and one that dies later
    // triggers the signal.
    if (::getppid() != parent) {
      ::_exit(127);
    }
  });
#endif
}

void strip_line_break(QByteArray& bytes) {
  while (bytes.endsWith('\n') || bytes.endsWith('\r')) {
    bytes.chop(1);
  }
}

// One pointer per thread, so a stop set up on one worker leaves children started by other threads
// alone. Null means that no stop applies.
thread_local const ChildStop* current_stop = nullptr;

bool stop_requested() {
  return current_stop != nullptr && current_stop->stopped();
}

}  // namespace

// Remembering the previous stop lets scopes nest. They must end in reverse order, on the thread
// that created them.
ChildStop::Scope::Scope(const ChildStop& stop) : previous_(current_stop) {
  current_stop = &stop;
}

ChildStop::Scope::~Scope() {
  current_stop = previous_;
}

void _observe_creation_flags(std::function<void(std::uint32_t)> observer) {
  const std::lock_guard lock(observer_mutex);
  creation_flags_observer = std::move(observer);
}

void lower_thread_for_children() {
#if defined(Q_OS_LINUX)
  // Niceness is per thread on Linux, and a forked child starts with its thread's.
  constexpr int CHILD_NICENESS = 10;
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), CHILD_NICENESS);
#endif
}

ProcessResult run_process(const QStringList& command, std::chrono::milliseconds timeout,
                          std::uint32_t flags) {
  ProcessResult result;
  // The outcome is FailedToStart from the beginning, so the early returns only have to fill in the
  // error.
  if (command.isEmpty() || command.front().isEmpty()) {
    result.error = QStringLiteral("nenhum programa informado");
    return result;
  }
  if (stop_requested()) {
    result.error = QStringLiteral("interrompido");
    return result;
  }
  QProcess process;
  prepare(process, command, flags);
  process.start();
  if (!process.waitForStarted(-1)) {
    result.error = process.errorString();
    return result;
  }
  tie_to_this_process(process);
  // In short slices, so that a stop is seen within moments.
  constexpr std::chrono::milliseconds SLICE{50};
  // Counted from here, so the time spent starting the program does not use up the time-out. The
  // steady clock ignores changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool stopped = false;
  while (process.state() != QProcess::NotRunning) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    stopped = stop_requested();
    if (stopped || left.count() <= 0) {
      break;
    }
    // With a time-out of 120 ms the waits are about 50, 50 and 20 ms, after which nothing is left
    // and the loop ends.
    process.waitForFinished(clamp_ms(std::min(left, SLICE)));
  }
  // A child may end just as the time runs out; what counts is whether it is still running here.
  // The wait after kill() has no limit, so the child is gone and its output collected before the
  // streams are read below.
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(-1);
    result.outcome = stopped ? ProcessResult::Outcome::Crashed : ProcessResult::Outcome::TimedOut;
  } else if (process.exitStatus() == QProcess::CrashExit) {
    result.outcome = ProcessResult::Outcome::Crashed;
  } else {
    result.outcome = ProcessResult::Outcome::Exited;
    result.exit_code = process.exitCode();
  }
  result.std_out = process.readAllStandardOutput();
  result.std_err = process.readAllStandardError();
  return result;
}

ChildProcess::ChildProcess(std::uint32_t flags)
    : process_(std::make_unique<QProcess>()), flags_(flags) {}

ChildProcess::~ChildProcess() {
  if (process_->state() != QProcess::NotRunning) {
    process_->kill();
    process_->waitForFinished(-1);
  }
}

void ChildProcess::on_error_line(std::function<void(const QString&)> handler) {
  error_handler_ = std::move(handler);
}

bool ChildProcess::start(const QStringList& command) {
  if (command.isEmpty() || command.front().isEmpty()) {
    return false;
  }
  prepare(*process_, command, flags_);
  process_->start();
  if (!process_->waitForStarted(-1)) {
    return false;
  }
  tie_to_this_process(*process_);
  return true;
}

QString ChildProcess::error() const {
  return process_->errorString();
}

// Bytes wait in error_pending_ until their line is complete: "fra" followed by "me\nx" delivers
// "frame" and keeps "x". Decoding whole lines also keeps a UTF-8 character intact when two reads
// split it. Without a handler the lines are still consumed.
void ChildProcess::drain_error(bool flush) {
  error_pending_ += process_->readAllStandardError();
  qsizetype newline;
  while ((newline = error_pending_.indexOf('\n')) >= 0) {
    QByteArray line = error_pending_.left(newline + 1);
    error_pending_.remove(0, newline + 1);
    strip_line_break(line);
    if (error_handler_) {
      error_handler_(QString::fromUtf8(line));
    }
  }
  if (flush && !error_pending_.isEmpty()) {
    // The buffer is emptied before the handler runs, so flushing again, as wait_for_exit does
    // after read_line has returned End, delivers nothing twice.
    QByteArray rest = std::exchange(error_pending_, {});
    strip_line_break(rest);
    if (error_handler_) {
      error_handler_(QString::fromUtf8(rest));
    }
  }
}

ChildProcess::Read ChildProcess::read_line(QString& line, std::chrono::milliseconds wait) {
  // The first round serves what is already buffered and otherwise waits; the second looks once
  // more without waiting. Idle can come before the full wait has passed, when only part of a line
  // arrived.
  for (int round = 0; round < 2; ++round) {
    if (process_->canReadLine()) {
      QByteArray bytes = process_->readLine();
      strip_line_break(bytes);
      line = QString::fromUtf8(bytes);
      // Done after every line too, so error lines keep flowing while output is plentiful and the
      // wait below is never reached.
      drain_error(false);
      return Read::Line;
    }
    if (process_->state() == QProcess::NotRunning) {
      drain_error(true);
      // Complete lines were served above, so this is a last line without a break. Output "a\nb"
      // gives Line, Line and, on the next call, End.
      QByteArray rest = process_->readAllStandardOutput();
      if (!rest.isEmpty()) {
        strip_line_break(rest);
        line = QString::fromUtf8(rest);
        return Read::Line;
      }
      return Read::End;
    }
    if (round == 0) {
      process_->waitForReadyRead(clamp_ms(wait));
      drain_error(false);
    }
  }
  return Read::Idle;
}

void ChildProcess::terminate(std::chrono::milliseconds grace) {
  if (process_->state() == QProcess::NotRunning) {
    return;
  }
  process_->terminate();
  // After kill() this returns without waiting; wait_for_exit or the destructor sees the child's
  // end.
  if (!process_->waitForFinished(clamp_ms(grace))) {
    process_->kill();
  }
}

int ChildProcess::wait_for_exit() {
  if (process_->state() != QProcess::NotRunning) {
    process_->waitForFinished(-1);
  }
  // Flushed before returning, so the handler has had the last error lines by the time the caller
  // sees the exit code.
  drain_error(true);
  return process_->exitStatus() == QProcess::CrashExit ? -1 : process_->exitCode();
}

bool ChildProcess::crashed() const {
  // QProcess reports a normal exit until the child has ended, so this is false while it runs.
  return process_->exitStatus() == QProcess::CrashExit;
}

quint32 ChildProcess::crash_code() const {
  // After a crash QProcess's exit code is the signal's number (POSIX) or the process's exit
  // code, which Windows sets to the status code of the exception that ended it.
  return crashed() ? static_cast<quint32>(process_->exitCode()) : 0u;
}

bool ChildProcess::running() const {
  return process_->state() != QProcess::NotRunning;
}

}  // namespace cadrilumen
