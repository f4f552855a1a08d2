// The enlarged preview: a separate, resizable window over the main window with another
// PreviewCanvas, showing the same composition larger so details such as the frame's text and
// the watermark's place can be checked. Drags in it work as in the main preview and are
// reported through its canvas's signals; the owner mirrors them. It destroys itself when closed, so
// the owner keeps it in a QPointer.
#pragma once

#include "media/composition.h"
#include "media/template.h"
#include "ui/widgets/preview.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

namespace cadrilumen::ui {

// Top-left corner for a window `width` wide over `owner` (its frame on screen): its right edge
// 40 px inside the owner's, its top 20 px below the owner's, neither coordinate negative.
QPoint preview_window_position(const QRect& owner, int width);

// The window's first size on a screen whose free area is `available`: 760 x 1000 where that
// fits with room for the window's frame, else the largest size of the same shape that does.
QSize preview_window_size(const QRect& available);

class PreviewWindow : public QWidget {
  Q_OBJECT

 public:
  // `owner` may be null (then the window stays where the system puts it).
  explicit PreviewWindow(QWidget* owner,
                         const QString& titulo = QStringLiteral("Preview ampliado"));

  // Shows this composition: the canvas gets the template, the sample frame (not live), the cut,
  // the watermark and the rectangle in one call that composes once, and the information line
  // is rewritten when the canvas shows the picture (one repaint of the window for both).
  // Never emits a drag.
  void sync(const std::optional<QString>& template_path, QSize canvas_size, const Rect& rect,
            const std::optional<QString>& frame, bool cut_window,
            const std::optional<WatermarkDescription>& watermark);

  // The information line: empty until the first sync's picture is shown, then only syncs
  // change it.
  QString info() const;

  // The window's canvas, public so the owner can hear its drags and mirror those made in the
  // main preview.
  PreviewCanvas* const canvas;

 private:
  ElidedLabel* info_;
  QString info_waiting_;  // the newest sync's line, until the canvas shows its picture
};

}  // namespace cadrilumen::ui
