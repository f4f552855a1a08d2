// The self-test's checks of the render pipeline itself: a filter graph built in memory and,
// with a fixtures folder, one real render end to end.
#pragma once

#include "selfcheck.h"

#include <QString>

namespace cadrilumen {

// "filter_complex é montado": the example frame's graph is built and pads to 1080 x 1920.
void check_filter(SelfCheckReport& report);

// Renders `<fixtures>/sample.mp4` into `<fixtures>/template.png` and reports "render real
// produz arquivo" and "progresso foi reportado durante o render". Missing fixtures only print a
// warning and count as passed. The temporary folder is removed in every case.
bool _check_render(const QString& fixtures, SelfCheckReport& report);

}  // namespace cadrilumen
