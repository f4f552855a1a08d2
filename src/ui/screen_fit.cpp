/*
 * Shrinks a window's wanted and minimum sizes to the free screen area, side by side, before it is
 * shown.
 */
#include "ui/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace cadrilumen::ui {

// A free area of 1366 × 728 leaves 1342 × 668.
QSize window_room(const QRect& available) {
  return (available.size() - FRAME_ROOM).expandedTo(QSize(1, 1));
}

QSize fitted_size(QSize wanted, const QRect& available) {
  return wanted.boundedTo(window_room(available));
}

void fit_to_screen(QWidget& window, QSize wanted, QSize minimum) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) {
    screen = QGuiApplication::primaryScreen();
  }
  if (screen == nullptr) {
    window.setMinimumSize(minimum);
    window.resize(wanted);
    return;
  }
  const QRect area = screen->availableGeometry();
  const QSize first = fitted_size(wanted, area);
  // The minimum is fitted and set first, because Qt does not let resize() go below it.
  window.setMinimumSize(fitted_size(minimum, area));
  window.resize(first);
  // A window that fills the room would stick out wherever the system cascades it.
  if (first != wanted) {
    window.move(area.topLeft());
  }
}

}  // namespace cadrilumen::ui
