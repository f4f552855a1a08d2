// The render command in the form it had while still pictures were looped, for the tests and the
// benchmark that compare it with the command that runs now.
#pragma once

#include <QStringList>

namespace cadrilumen::fixtures {

// `command` (a build_command list) with "-loop" "1" before every still picture input (every
// input after the source that is not read with "-stream_loop") and ":shortest=1" on every
// overlay of the filter graph.
QStringList with_looped_stills(const QStringList& command);

}  // namespace cadrilumen::fixtures
