// The live preview: the composition the renderer will produce (a still of the video fitted into
// the video rectangle, the frame template over it and the watermark), drawn at display size,
// with the rectangle's dashed outline, its resize handle and the watermark's box over it. The
// mouse moves and resizes the rectangle and places the watermark; every such change is reported
// through the signals, while setters only redraw, so two canvases can mirror each other.
#pragma once

#include "media/composition.h"
#include "media/template.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace cadrilumen::ui {

class PreviewCanvas;
class SurfaceComposer;
struct SurfaceDrawing;

// A one-line label that never widens its column: it shows as much of its text as fits, ending
// in "…", while its text (and so its accessible name) stays whole. Its height stays one line, so
// rewriting it never moves what is below.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr) : QLabel(text, parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(0);
  }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The drawing surface of a PreviewCanvas: shows the picture its canvas composed and hands size
// changes and pointer input back to it.
class PreviewSurface : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewSurface(PreviewCanvas* owner);

  // The picture on display, as the canvas last drew it (surface-sized in device pixels, with the
  // screen's device pixel ratio; null before the first draw).
  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  friend class PreviewCanvas;
  PreviewCanvas* owner_;
  QImage picture_;
};

class PreviewCanvas : public QFrame {
  Q_OBJECT

 public:
  // Share of the UI thread's time that live redraws may take.
  static constexpr double LIVE_BUDGET = 0.25;
  // Least time between the starts of two background compositions: each new picture costs the
  // window system a full copy of the surface, which a drag must not ask for at every step.
  static constexpr std::chrono::milliseconds FRAME_INTERVAL{33};
  // Size of the resize handle and half-width of its grab zone, screen pixels.
  static constexpr int HANDLE = 14;
  // Smallest width and height a resize gives, template pixels.
  static constexpr int MIN_SIDE = 40;

  // Monotonic seconds; the live budget's clock.
  using Clock = std::function<double()>;
  // Whether the header offers the "Ampliar" button, which emits expandRequested.
  enum class Expand { Hidden, Offered };

  // `clock` defaults to the steady clock.
  explicit PreviewCanvas(QWidget* parent = nullptr, Expand expand = Expand::Hidden,
                         Clock clock = {});
  ~PreviewCanvas() override;

  // From now on every redraw is composed on a thread of the canvas's own and shown when it is
  // done, the newest asked for first (one waiting at most): the UI thread only puts the picture
  // on screen. Until then redraws compose at once, on the caller's thread.
  void compose_in_background();
  // Whether the picture on display is the one the newest redraw asked for.
  bool settled() const { return shown_serial_ == asked_serial_; }

  // The frame image (absent: the sample illustration) and its size in template pixels. Redraws.
  void set_template(const std::optional<QString>& path, QSize canvas_size);
  // The picture shown in the video rectangle (absent: the placeholder). Not live: stored and
  // redrawn at once. Live: dropped without notice when the last live redraw's cost says the
  // budget is spent (the next live frame is accepted only once four times that cost has passed
  // since it ended).
  void set_sample_frame(const std::optional<QString>& path, bool live = false);
  // The video rectangle in template pixels. Redraws; never emits rectDragged.
  void set_rect(const Rect& rect);
  // What to draw as watermark; absent hides it. Redraws.
  void set_watermark(const std::optional<WatermarkDescription>& watermark);
  // Whether the template's window is cut open. Redraws.
  void set_cut_window(bool cut);
  // The rectangle, the cut and the watermark at once, composed and redrawn once: what a change
  // of the controls gives. Never emits a drag.
  void set_layout(const Rect& rect, bool cut, const std::optional<WatermarkDescription>& watermark);
  // The whole composition at once (the sample frame not live), composed and redrawn once.
  // Never emits a drag.
  void set_all(const std::optional<QString>& template_path, QSize canvas_size,
               const std::optional<QString>& frame, const Rect& rect, bool cut,
               const std::optional<WatermarkDescription>& watermark);

  const Rect& rect() const { return rect_; }
  // Whether the picture on display has its watermark wholly behind opaque frame art.
  bool watermark_hidden() const { return wm_hidden_; }

  // Recomposes and redraws everything at the surface's current size (in the background once
  // compose_in_background was called).
  void redraw();

  // The drawing surface.
  PreviewSurface* const canvas;

 signals:
  // A new picture is on the surface (at once after a redraw, or once the background
  // composition is done).
  void shown();
  // The picture now on display has its watermark wholly behind the frame (`hidden`), or no
  // longer has; only on a change.
  void watermarkHiddenChanged(bool hidden);
  // The new rectangle, after every motion step of a move or a resize.
  void rectDragged(const Rect& rect);
  // The pointer's place as fractions of the template in [0, 1], after every motion step of a
  // watermark drag.
  void watermarkDragged(double fx, double fy);
  // The "Ampliar" button was pressed.
  void expandRequested();

 private:
  friend class PreviewSurface;
  friend class SurfaceComposer;
  enum class Drag { None, Move, Resize, Watermark };

  QPointF _to_screen(double x, double y) const;
  QPoint _to_template(QPointF screen) const;
  Drag _hit(QPointF point) const;
  void _redraw(bool live);
  void _show(SurfaceDrawing drawing);
  void _press(QPointF point);
  void _motion(QPointF point);
  void _release();
  void _hover(QPointF point);

  Clock clock_;
  ElidedLabel* hint_;
  QPushButton* expand_ = nullptr;

  std::optional<QString> template_;
  QSize canvas_size_{1080, 1920};
  std::optional<QString> frame_shot_;
  Rect rect_{90, 340, 900, 1240};
  bool cut_window_ = false;
  std::optional<WatermarkDescription> watermark_;
  double scale_ = 1.0;
  QPointF offset_{0, 0};
  std::optional<QRect> wm_box_;
  bool wm_hidden_ = false;
  double last_draw_ = 0.0;
  double last_cost_ = 0.0;
  double live_asked_ = 0.0;  // when the newest live frame was accepted
  Drag drag_ = Drag::None;
  // The newest redraw asked for the still fitted the cheap way of a resize drag.
  bool rough_ = false;
  std::uint64_t asked_serial_ = 0;
  std::uint64_t shown_serial_ = 0;
  std::unique_ptr<SurfaceComposer> composer_;
  QPointF drag_origin_{0, 0};
  Rect rect_origin_;
};

}  // namespace cadrilumen::ui
