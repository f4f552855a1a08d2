// The self-test run by `--check`: a report on standard output of whether this installation is
// complete, and the command-line reading it needs.
#pragma once

#include "console_io.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace cadrilumen {

// The self-test's report. Every check prints "  [OK] <name>" or "  [FALHA] <name>", a failure
// with a detail adds a line of nine spaces and the detail; the outcome is ANDed into `ok`.
struct SelfCheckReport {
  bool ok = true;

  void check(const QString& name, bool passed, const QString& detail = {});
};

// The argument right after the first exact `flag` in `arguments` (program path included), or
// nothing when the flag is missing or last.
std::optional<QString> _arg_value(const QStringList& arguments, const QString& flag);

// Creates the application object, runs every check and returns 0 when all passed, else 1.
int selfcheck(int& argc, char** argv);

}  // namespace cadrilumen
