/*
 * Turns termination requests into increments of one process-wide counter, which requests()
 * returns. The constructor zeroes the counter and installs the handlers, and the destructor puts
 * the earlier handling back. On POSIX systems SIGTERM and SIGHUP reach the handler directly, while
 * SIGINT is blocked in the constructing thread and collected when requests() polls for it.
 */
#include "interrupt.h"

#include <QtGlobal>

#include <atomic>
#include <iterator>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <csignal>
#endif

namespace cadrilumen {
namespace {

std::atomic<int> received{0};
// A signal handler may touch only lock-free atomics; one built on a lock could deadlock with the
// thread it interrupted.
static_assert(std::atomic<int>::is_always_lock_free);

#if defined(Q_OS_WIN)

BOOL WINAPI on_console_event(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      received.fetch_add(1);
      return TRUE;
    default:
      return FALSE;
  }
}

#else

constexpr int HANDLED[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[std::size(HANDLED)];
sigset_t previous_mask;

extern "C" void on_signal(int) {
  received.fetch_add(1);
}

sigset_t blocked_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  return set;
}

#endif

}  // namespace

InterruptWatch::InterruptWatch() {
  received.store(0);
#if defined(Q_OS_WIN)
  SetConsoleCtrlHandler(on_console_event, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(HANDLED); ++i) {
    sigaction(HANDLED[i], &action, &previous[i]);
  }
  const sigset_t set = blocked_set();
  pthread_sigmask(SIG_BLOCK, &set, &previous_mask);
#endif
}

InterruptWatch::~InterruptWatch() {
#if defined(Q_OS_WIN)
  SetConsoleCtrlHandler(on_console_event, FALSE);
#else
  requests();  // a pending Ctrl-C is taken here, not delivered after the handlers are gone
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  for (std::size_t i = 0; i < std::size(HANDLED); ++i) {
    sigaction(HANDLED[i], &previous[i], nullptr);
  }
#endif
}

int InterruptWatch::requests() {
#if !defined(Q_OS_WIN)
  // A blocked SIGINT waits as pending; take each one as a request.
  const sigset_t set = blocked_set();
  sigset_t pending;
  // Pending standard signals do not queue: three presses of Ctrl-C between two polls count as one.
  // The signal is already pending here, so sigwait() takes it without waiting.
  while (sigpending(&pending) == 0 && sigismember(&pending, SIGINT) == 1) {
    int taken = 0;
    sigwait(&set, &taken);
    received.fetch_add(1);
  }
#endif
  return received.load();
}

}  // namespace cadrilumen
