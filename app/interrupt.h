// Ctrl-C and termination requests (SIGINT, SIGTERM, SIGHUP; console control events on Windows)
// turned into a count that a loop polls, so a run can stop its work in order instead of dying.
#pragma once

namespace cadrilumen {

class InterruptWatch {
 public:
  // Create before any thread is started: on POSIX systems SIGINT is blocked from then on, so
  // that neither the program's threads nor its child processes (which inherit the mask) are
  // ended by the terminal's Ctrl-C; the program stops them itself.
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // How many requests have arrived so far.
  int requests();
};

}  // namespace cadrilumen
