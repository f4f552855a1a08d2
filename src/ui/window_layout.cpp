#include "ui/window_layout.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace cadrilumen::ui {

namespace {

// True when one present screen holds the whole of `place`, or, for a maximised window, its
// centre (maximised, it takes that screen's size).
bool fits_a_screen(const QRect& place, bool maximised) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  return std::any_of(screens.begin(), screens.end(), [&](const QScreen* screen) {
    const QRect room = screen->availableGeometry();
    return maximised ? room.contains(place.center()) : room.contains(place);
  });
}

}  // namespace

QString saved_geometry(const QWidget& window) {
  return QString::fromLatin1(window.saveGeometry().toBase64());
}

bool restore_geometry(QWidget& window, const QString& saved) {
  if (saved.isEmpty()) {
    return false;
  }
  const QByteArray data = QByteArray::fromBase64(saved.toLatin1());
  const QRect place_before = window.geometry();
  const Qt::WindowStates state_before = window.windowState();
  if (!window.restoreGeometry(data)) {
    return false;
  }
  const bool maximised = window.isMaximized();
  const QRect place = maximised ? window.normalGeometry() : window.geometry();
  if (!fits_a_screen(place, maximised)) {
    window.setWindowState(state_before);
    window.setGeometry(place_before);
    return false;
  }
  return true;
}

}  // namespace cadrilumen::ui
