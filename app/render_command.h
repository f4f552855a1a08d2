// `cadrilumen-editor render [options] INPUT...`: a batch rendered from the command line, without
// a display, through the same pipeline the window uses. The options are planned into a run
// (render_plan.h), which a reporter (render_reporter.h) follows on the console (console_io.h).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace cadrilumen {

// Runs the command with the arguments that follow `render` and returns the exit status: 0 when
// every job was rendered or skipped, 1 when any failed, 2 for bad usage, 130 when cancelled.
// Creates its own (offscreen, unless a platform is set) application object.
int run_render_command(const QStringList& arguments);

// Runs `plan`, the planning of a run, so that no failure passes unseen: every error ends with
// one line on the console's standard error (our own errors in their own words, anything else as
// an unexpected error in Portuguese) and its exit status, 2 for bad usage and 1 otherwise; none
// when planning succeeded.
std::optional<int> _plan_reporting_failures(const std::function<void()>& plan);

}  // namespace cadrilumen
