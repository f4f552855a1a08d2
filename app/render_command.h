// `cadrilumen-editor render [options] INPUT...`: a batch rendered from the command line, without
// a display, through the same pipeline the window uses.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace cadrilumen {

// Runs the command with the arguments that follow `render` and returns the exit status: 0 when
// every job was rendered or skipped, 1 when any failed, 2 for bad usage, 130 when cancelled.
// Creates its own (offscreen, unless a platform is set) application object.
int run_render_command(const QStringList& arguments);

// The program's arguments after the first `skip` (the program and `render`) as given, in
// Unicode also on Windows.
QStringList _command_arguments(int argc, char** argv, int skip);

// Runs `plan`, the planning of a run, so that no failure passes unseen: every error ends with
// one line on the console's standard error (our own errors in their own words, anything else as
// an unexpected error in Portuguese) and its exit status, 2 for bad usage and 1 otherwise; none
// when planning succeeded.
std::optional<int> _plan_reporting_failures(const std::function<void()>& plan);

// Runs `decode`, a call that decodes or writes pictures, with standard error sent nowhere:
// libpng prints its own English lines there, past any Qt message handler. Standard error is
// back however `decode` ends, and meanwhile the lines of _console_messages and of
// _plan_reporting_failures still reach the console.
void _without_library_lines(const std::function<void()>& decode);

// The command's Qt message handler: critical and fatal messages on the console's standard error,
// Qt's notes (a missing runtime folder, fonts) dropped, as they would only bury the command's
// own lines.
void _console_messages(QtMsgType type, const QMessageLogContext& context, const QString& message);

// One argument written for a POSIX shell: as is when it holds only safe characters, otherwise
// in single quotes.
QString shell_quote(const QString& argument);

}  // namespace cadrilumen
