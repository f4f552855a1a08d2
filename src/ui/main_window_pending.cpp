// Empty bodies of the main window's hooks whose sections are not written yet, so the window
// builds and runs meanwhile. Whoever writes a section defines its members in the section's own
// file and deletes their lines here.
#include "ui/main_window.h"

namespace cadrilumen::ui {

// Run control.
void MainWindow::_start() {}
void MainWindow::_toggle_pause() {}
void MainWindow::_cancel() {}
void MainWindow::_set_running(bool) {}

// Render preview playback.
void MainWindow::_advance_preview() {}
void MainWindow::_play_clip(const QStringList&) {}
void MainWindow::_stop_clip() {}
void MainWindow::_on_live_change() {}
void MainWindow::_open_preview_window() {}

}  // namespace cadrilumen::ui
