// The building blocks of the window's sections: fonts from the visual tokens, and the common
// widgets every section is made of.
#pragma once

#include "theme/theme.h"

#include <QFont>

namespace cadrilumen::ui {

// A proportional font of the token family ("Segoe UI", or the platform's sans family where it
// is missing) at `points`, bold when asked.
QFont font(int points = theme::SIZE_BODY, bool bold = false);

// The monospaced font of numbers in fields, console lines and paths ("Consolas", or the
// platform's monospace family where it is missing).
QFont mono(int points = theme::SIZE_SMALL, bool bold = false);

}  // namespace cadrilumen::ui
