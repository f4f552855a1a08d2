// Child processes for ffmpeg and ffprobe: argument lists in, exit code and both output streams
// out, time-outs, line-by-line reading for long runs and terminate-then-kill.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QProcess;

namespace cadrilumen {

// Windows process-creation flags. Elsewhere they are 0 and nothing is changed in how a child
// is created.
#ifdef Q_OS_WIN
inline constexpr std::uint32_t CREATE_NO_WINDOW = 0x08000000;
inline constexpr std::uint32_t BELOW_NORMAL = 0x00004000;  // BELOW_NORMAL_PRIORITY_CLASS
#else
inline constexpr std::uint32_t CREATE_NO_WINDOW = 0;
inline constexpr std::uint32_t BELOW_NORMAL = 0;
#endif
inline constexpr std::uint32_t BACKGROUND_FLAGS = CREATE_NO_WINDOW | BELOW_NORMAL;

struct ProcessResult {
  enum class Outcome {
    Exited,         // the child ended by itself; exit_code is its status
    Crashed,        // the child was ended by a signal or crashed
    TimedOut,       // the time-out passed; the child was killed
    FailedToStart,  // the program could not be started at all; see error
  };
  Outcome outcome = Outcome::FailedToStart;
  int exit_code = -1;
  QByteArray std_out;
  QByteArray std_err;
  QString error;  // why the child could not be started

  bool started() const { return outcome != Outcome::FailedToStart; }
  bool succeeded() const { return outcome == Outcome::Exited && exit_code == 0; }
  // Both streams decoded as UTF-8; undecodable bytes become U+FFFD.
  QString out_text() const { return QString::fromUtf8(std_out); }
  QString err_text() const { return QString::fromUtf8(std_err); }
};

// Lowers the calling thread's priority where a child inherits it from the thread that starts it
// (Linux: niceness 10), so the children it starts run below the program, as Windows children
// with BELOW_NORMAL do; the window's threads keep their turns while renders hold every core.
// Elsewhere it does nothing. For threads that start background children and little else.
void lower_thread_for_children();

// Tests: from now on `observer` sees the creation flags of every child this process starts, as
// they go to CreateProcess, on the thread starting the child (Windows; never called elsewhere,
// where the flags are not used). An empty function stops it.
void _observe_creation_flags(std::function<void(std::uint32_t)> observer);

// A stop for the children that run_process starts on the threads working under it (see
// Scope): once stopped, a running child is killed within moments and no new one starts. So the
// owner of a worker thread that waits for ffmpeg stops it and then joins the thread, without
// waiting for the child's time-out. Any thread may call stop().
class ChildStop {
 public:
  void stop() { stopped_.store(true); }
  bool stopped() const { return stopped_.load(); }

  // While it lives, the children the calling thread starts obey `stop`, which must outlive it.
  class Scope {
   public:
    explicit Scope(const ChildStop& stop);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    const ChildStop* previous_;
  };

 private:
  std::atomic<bool> stopped_{false};
};

// Every child is tied to this process's life: on Linux it gets SIGKILL when the thread that
// started it ends (so callers keep that thread alive while the child runs, as every caller here
// does by waiting for it), on Windows it belongs to a job object that the system closes, killing
// its members, when this process ends in any way.
//
// Runs command[0] with the remaining elements as its arguments, never through a shell, and
// waits at most `timeout` for it. Both pipes are read while waiting, so any amount of output is
// safe. A child still running at the time-out is killed and the result is TimedOut. Under a
// stopped ChildStop the child is killed too (Crashed), or not started (FailedToStart).
ProcessResult run_process(const QStringList& command, std::chrono::milliseconds timeout,
                          std::uint32_t flags = BACKGROUND_FLAGS);

// One long-running child whose standard output is read line by line on the calling thread.
// Standard error is collected as it arrives and handed to an optional line handler, so the
// child can never block on a full pipe. The object must be created, used and destroyed on one
// thread; destroying it stops a child that is still running.
class ChildProcess {
 public:
  explicit ChildProcess(std::uint32_t flags = BACKGROUND_FLAGS);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Called with every complete standard-error line, trailing line break removed. Set before
  // start().
  void on_error_line(std::function<void(const QString&)> handler);

  // False when the program could not be started; error() then says why.
  bool start(const QStringList& command);
  QString error() const;

  enum class Read {
    Line,  // `line` holds the next standard-output line, without its line break
    Idle,  // nothing complete arrived within the wait; the child is still running
    End,   // standard output is finished and the child has exited
  };
  Read read_line(QString& line, std::chrono::milliseconds wait);

  // Asks the child to end, waits up to `grace`, then kills it. Errors are ignored.
  void terminate(std::chrono::milliseconds grace);
  // Waits without limit for the child to exit and returns its exit code (-1 after a crash).
  int wait_for_exit();
  bool crashed() const;
  // What ended the child when crashed(): the signal's number on POSIX, the exception's status
  // code (e.g. 0xC0000005) on Windows; 0 when it did not crash.
  quint32 crash_code() const;
  bool running() const;

 private:
  void drain_error(bool flush);

  std::unique_ptr<QProcess> process_;
  std::function<void(const QString&)> error_handler_;
  QByteArray error_pending_;
  std::uint32_t flags_;
};

}  // namespace cadrilumen
