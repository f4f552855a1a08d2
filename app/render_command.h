// `cadrilumen-editor render [options] INPUT...`: a batch rendered from the command line, without
// a display, through the same pipeline the window uses.
#pragma once

#include <QString>
#include <QStringList>

namespace cadrilumen {

// Runs the command with the arguments that follow `render` and returns the exit status: 0 when
// every job was rendered or skipped, 1 when any failed, 2 for bad usage, 130 when cancelled.
// Creates its own (offscreen, unless a platform is set) application object.
int run_render_command(const QStringList& arguments);

// The program's arguments after the first `skip` (the program and `render`) as given, in
// Unicode also on Windows.
QStringList _command_arguments(int argc, char** argv, int skip);

// One argument written for a POSIX shell: as is when it holds only safe characters, otherwise
// in single quotes.
QString shell_quote(const QString& argument);

}  // namespace cadrilumen
