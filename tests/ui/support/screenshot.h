// Widget screenshots for looking at the window's parts: a widget grabbed onto the dark window
// background and saved as PNG under the build folder (screenshots/<name>.png).
#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace cadrilumen::test {

// Gives the running QApplication the dark theme (Fusion, palette, style sheet), once.
void use_dark_theme();

// The folder the screenshots go to: <build folder>/screenshots, created when missing.
QString screenshot_dir();

// Shows `widget` (a top-level one when it has no parent), waits until it is exposed and laid
// out, and draws it with its children onto the window background `BG`, `margin` pixels around
// it. A parentless panel is drawn as the child it is in the window (no window background, so
// rounded corners show `BG`); dialogs, tool windows and main windows keep their window background.
QImage grab_on_background(QWidget& widget, int margin = 16);

// grab_on_background() saved as screenshot_dir()/<name>.png; returns the file's path, empty when
// it could not be written.
QString save_screenshot(QWidget& widget, const QString& name, int margin = 16);

}  // namespace cadrilumen::test
