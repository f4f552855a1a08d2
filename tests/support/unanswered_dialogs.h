// A dialog that nobody answers keeps its exec() waiting until CTest's time-out, and the log then
// says nothing of what it asked. Installed by the widget tests' main: a dialog that stays the
// active modal window for `limit` fails the running test with its title and text, and is closed
// so that the test can go on to its end.
#pragma once

#include <chrono>

namespace cadrilumen::test {

void fail_on_unanswered_dialogs(std::chrono::milliseconds limit);

}  // namespace cadrilumen::test
