// Empty bodies of the main window's hooks whose sections are not written yet, so the window
// builds and runs meanwhile. Whoever writes a section defines its members in the section's own
// file and deletes their lines here.
#include "ui/main_window.h"

namespace cadrilumen::ui {

}  // namespace cadrilumen::ui
