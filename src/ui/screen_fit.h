// Sizes of top-level windows on the screen they open on: small laptops and scaled displays
// have less room than the sizes the windows are designed for.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace cadrilumen::ui {

// Room for the title bar and borders the window system adds around a top-level window.
inline constexpr QSize FRAME_ROOM(24, 60);

// The part of a screen's free area `available` that a window's contents may fill: the area
// without FRAME_ROOM, never below 1 × 1.
QSize window_room(const QRect& available);

// A window's first size: `wanted` where it fits window_room(available), else each side that
// does not fit shrinks to the room.
QSize fitted_size(QSize wanted, const QRect& available);

// Gives `window` (top-level, not shown yet) its first size from `wanted` and its minimum from
// `minimum`, both fitted to the free area of the screen it opens on, and moves it into that
// area's top-left corner when it had to shrink. Without a screen the sizes are taken as they are.
void fit_to_screen(QWidget& window, QSize wanted, QSize minimum);

}  // namespace cadrilumen::ui
