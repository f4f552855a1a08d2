// The command line's console: whole lines written as UTF-8, the terminal's width, and standard
// error sent nowhere while libraries that print their own lines there decode pictures.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <functional>

namespace cadrilumen {

// Writes `text` as UTF-8 and flushes, so that lines of two streams keep their order.
void write_out(const QString& text, std::FILE* stream = stdout);

// Writes `text` and a line break as UTF-8.
void print_line(const QString& text, std::FILE* stream = stdout);

bool stdout_is_terminal();

// The width of the terminal on standard output, 100 when it cannot be told.
int terminal_columns();

// One line on the console's standard error, also while _without_library_lines has sent
// standard error nowhere.
void console_error_line(const QString& text);

// Runs `decode`, a call that decodes or writes pictures, with standard error sent nowhere:
// libpng prints its own English lines there, past any Qt message handler. Standard error is
// back however `decode` ends, and meanwhile the lines of console_error_line still reach the
// console.
void _without_library_lines(const std::function<void()>& decode);

// The command's Qt message handler: critical and fatal messages on the console's standard error,
// Qt's notes (a missing runtime folder, fonts) dropped, as they would only bury the command's
// own lines.
void _console_messages(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The program's arguments after the first `skip` (the program and `render`) as given, in
// Unicode also on Windows.
QStringList _command_arguments(int argc, char** argv, int skip);

}  // namespace cadrilumen
