#include "console_io.h"

#include <QByteArray>

#include <cerrno>
#include <mutex>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace cadrilumen {
namespace {

constexpr int DEFAULT_COLUMNS = 100;

// While pictures are decoded standard error goes nowhere (_without_library_lines); the console's
// own standard error is kept meanwhile in `console_copy`, so that what must be seen still
// reaches it. The mutex also keeps a message of another thread from being written to the copy
// as it is closed.
std::mutex console_mutex;
int console_copy = -1;  // -1 while standard error is the console itself
int quiet_depth = 0;

void write_all(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
#if defined(Q_OS_WIN)
    const int written =
        _write(fd, bytes.constData() + done, static_cast<unsigned>(bytes.size() - done));
#else
    const ssize_t written =
        ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (written < 0 && errno == EINTR) {
      continue;
    }
#endif
    if (written <= 0) {
      return;
    }
    done += written;
  }
}

// Standard error sent nowhere for the life of the object, the console's kept in `console_copy`.
class SilencedStderr {
 public:
  SilencedStderr() {
    const std::lock_guard lock(console_mutex);
    if (quiet_depth++ > 0) {
      return;
    }
    std::fflush(stderr);
#if defined(Q_OS_WIN)
    const int saved = _dup(_fileno(stderr));
    const int null = _open("NUL", _O_WRONLY);
    const bool silenced = saved >= 0 && null >= 0 && _dup2(null, _fileno(stderr)) == 0;
    if (!silenced && saved >= 0) {
      _close(saved);
    }
    if (null >= 0) {
      _close(null);
    }
#else
    // Close-on-exec: the ffprobe runs of the check must not hold the console open.
    const int saved = fcntl(fileno(stderr), F_DUPFD_CLOEXEC, 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool silenced = saved >= 0 && null >= 0 && dup2(null, fileno(stderr)) >= 0;
    if (!silenced && saved >= 0) {
      close(saved);
    }
    if (null >= 0) {
      close(null);
    }
#endif
    if (silenced) {
      console_copy = saved;
    }
  }
  ~SilencedStderr() {
    const std::lock_guard lock(console_mutex);
    if (--quiet_depth > 0 || console_copy < 0) {
      return;
    }
    std::fflush(stderr);
#if defined(Q_OS_WIN)
    _dup2(console_copy, _fileno(stderr));
    _close(console_copy);
#else
    dup2(console_copy, fileno(stderr));
    close(console_copy);
#endif
    console_copy = -1;
  }
  SilencedStderr(const SilencedStderr&) = delete;
  SilencedStderr& operator=(const SilencedStderr&) = delete;
};

}  // namespace

void write_out(const QString& text, std::FILE* stream) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
  std::fflush(stream);
}

void print_line(const QString& text, std::FILE* stream) {
  write_out(text + QLatin1Char('\n'), stream);
}

bool stdout_is_terminal() {
#if defined(Q_OS_WIN)
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(fileno(stdout)) != 0;
#endif
}

int terminal_columns() {
#if defined(Q_OS_WIN)
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
#else
  winsize size{};
  if (ioctl(fileno(stdout), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
#endif
  return DEFAULT_COLUMNS;
}

void console_error_line(const QString& text) {
  const std::lock_guard lock(console_mutex);
  if (console_copy >= 0) {
    write_all(console_copy, text.toUtf8() + '\n');
  } else {
    print_line(text, stderr);
  }
}

void _console_messages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    console_error_line(message);
  }
}

void _without_library_lines(const std::function<void()>& decode) {
  const SilencedStderr silenced;
  decode();
}

QStringList _command_arguments(int argc, char** argv, int skip) {
  QStringList arguments;
#if defined(Q_OS_WIN)
  (void)argc;
  (void)argv;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = skip; wide != nullptr && i < count; ++i) {
    arguments.append(QString::fromWCharArray(wide[i]));
  }
  LocalFree(wide);
#else
  for (int i = skip; i < argc; ++i) {
    arguments.append(QString::fromLocal8Bit(argv[i]));
  }
#endif
  return arguments;
}

}  // namespace cadrilumen
