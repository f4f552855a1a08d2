#include "ui/widgets/preview.h"

#include "core/latest_worker.h"
#include "media/filters.h"
#include "media/imaging.h"
#include "theme/theme.h"
#include "ui/widgets/basics.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QColor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace cadrilumen::ui {

namespace {

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A pen `width` pixels wide, dashed `on` pixels drawn and `off` left out (Qt counts dashes in
// pen widths).
QPen dashed_pen(QLatin1String colour, int width, double on, double off) {
  QPen pen{QColor(colour)};
  pen.setWidth(width);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setDashPattern({on / width, off / width});
  return pen;
}

// Draws `text` (lines centred) centred on `centre`.
void centred_text(QPainter& painter, QPoint centre, const QString& text) {
  const QRect box(centre.x() - 2000, centre.y() - 500, 4000, 1000);
  painter.drawText(box, Qt::AlignCenter, text);
}

// The surface is a picture for screen readers; its description says where the rectangle is.
QAccessibleInterface* surface_accessible(const QString& key, QObject* object) {
  if (key == QLatin1String("cadrilumen::ui::PreviewSurface") && object->isWidgetType()) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
  }
  return nullptr;
}

QPointF to_screen(double scale, QPointF offset, double x, double y) {
  return {offset.x() + x * scale, offset.y() + y * scale};
}

// The rectangle's dashed outline and resize handle, and the watermark's box.
void draw_overlay(QImage& surface, const Rect& rect, double scale, QPointF offset,
                  const std::optional<QRect>& wm_box) {
  QPainter painter(&surface);
  const QPointF corner0 = to_screen(scale, offset, rect.x, rect.y);
  const QPointF corner1 = to_screen(scale, offset, rect.x + rect.w, rect.y + rect.h);
  painter.setPen(dashed_pen(theme::ACCENT_2, 2, 6, 4));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(corner0, corner1));
  const double handle = PreviewCanvas::HANDLE;
  painter.fillRect(QRectF(corner1 - QPointF(handle, handle), corner1), QColor(theme::ACCENT_2));
  if (wm_box) {
    QPen solid{QColor(theme::SUCCESS)};
    solid.setWidth(2);
    solid.setJoinStyle(Qt::MiterJoin);
    painter.setPen(solid);
    painter.drawRect(QRectF(
        to_screen(scale, offset, wm_box->x(), wm_box->y()),
        to_screen(scale, offset, wm_box->x() + wm_box->width(), wm_box->y() + wm_box->height())));
  }
}

// A 9:16 outline with the video area inside it, saying what a frame does.
void draw_illustration(QImage& surface) {
  const QSize logical = surface.deviceIndependentSize().toSize();
  const int W = logical.width();
  const int H = logical.height();
  const int m = 26;
  int alt = std::max(60, H - 2 * m);
  int larg = alt * 9 / 16;
  if (larg > W - 2 * m) {
    larg = std::max(50, W - 2 * m);
    alt = larg * 16 / 9;
  }
  const int x0 = floor_div(W - larg, 2);
  const int y0 = floor_div(H - alt, 2);

  QPainter painter(&surface);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(dashed_pen(theme::BORDER_2, 2, 6, 5));
  painter.drawRect(QRect(QPoint(x0, y0), QPoint(x0 + larg, y0 + alt)));

  const int vx0 = x0 + int(std::floor(larg * 0.08));
  const int vx1 = x0 + int(std::floor(larg * 0.92));
  const int vy0 = y0 + int(std::floor(alt * 0.22));
  const int vy1 = y0 + int(std::floor(alt * 0.72));
  painter.setPen(dashed_pen(theme::ACCENT_2, 1, 4, 4));
  painter.drawRect(QRect(QPoint(vx0, vy0), QPoint(vx1, vy1)));

  painter.setPen(QColor(theme::ACCENT_2));
  painter.setFont(ui::font(theme::SIZE_SMALL, true));
  // On one line while it fits the video area, else on two, so it never crosses the outline.
  const QString inside = QStringLiteral("seu vídeo entra aqui");
  const bool fits = painter.fontMetrics().horizontalAdvance(inside) <= vx1 - vx0 - 8;
  centred_text(painter, {floor_div(vx0 + vx1, 2), floor_div(vy0 + vy1, 2)},
               fits ? inside : QStringLiteral("seu vídeo\nentra aqui"));
  painter.setPen(QColor(theme::TEXT_3));
  painter.setFont(ui::font(theme::SIZE_SMALL));
  centred_text(painter, {W / 2, y0 + alt + 16},
               QStringLiteral("Escolha uma moldura na aba Moldura"));
}

}  // namespace

// One redraw of a canvas, everything it depends on copied out of the canvas, so that any
// thread can draw it.
struct SurfaceOrder {
  QSize size;          // in the widget's pixels
  double ratio = 1.0;  // device pixels per widget pixel: the picture is composed at this density
  int dots_x = 0;      // the surface's resolution, dots per metre
  int dots_y = 0;
  std::optional<QString> template_path;
  Rect rect;
  std::optional<QString> frame;
  bool cut = false;
  std::optional<WatermarkDescription> watermark;
  StillFit fit = StillFit::Exact;
  bool live = false;
  std::uint64_t serial = 0;
};

struct SurfaceDrawing {
  QImage surface;
  bool composed = false;  // the template was composed (else the illustration or a failure)
  double scale = 0.0;     // widget pixels per template pixel
  QPointF offset;         // of the composition, in widget pixels
  std::optional<QRect> watermark_box;
  bool watermark_hidden = false;
  Rect rect;
  bool live = false;
  std::uint64_t serial = 0;
};

namespace {

SurfaceDrawing draw_surface(const SurfaceOrder& order) {
  SurfaceDrawing drawing;
  drawing.rect = order.rect;
  drawing.live = order.live;
  drawing.serial = order.serial;
  // Opaque: the surface is filled before anything is drawn, so putting it on screen is a copy
  // rather than a blend.
  // Composed in device pixels, so a scaled display shows it sharp; everything drawn on it is
  // placed in widget pixels, which the painter maps through the ratio.
  const QSize device = (QSizeF(order.size) * order.ratio).toSize().expandedTo(QSize(1, 1));
  QImage surface(device, QImage::Format_RGB32);
  surface.setDevicePixelRatio(order.ratio);
  // Text in points at the surface's own resolution, as on the widgets around it.
  surface.setDotsPerMeterX(order.dots_x);
  surface.setDotsPerMeterY(order.dots_y);
  surface.fill(QColor(theme::BG));
  const int W = order.size.width();
  const int H = order.size.height();
  if (W >= 20 && H >= 20) {
    if (!order.template_path || !QFileInfo(*order.template_path).isFile()) {
      draw_illustration(surface);
    } else {
      std::optional<PreviewComposition> composed;
      QString failure;
      try {
        composed = compose_preview(*order.template_path, order.rect, device, order.frame, theme::BG,
                                   order.cut, order.watermark, order.fit);
      } catch (const imaging::ImageDecodeError& error) {
        failure = error.message();
      } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
      }
      if (composed) {
        drawing.composed = true;
        drawing.scale = composed->scale / order.ratio;
        drawing.watermark_box = composed->watermark_box;
        drawing.watermark_hidden = composed->watermark_hidden;
        // Centred on whole device pixels, so the composition is copied, never resampled.
        const QPoint device_offset(floor_div(device.width() - composed->image.width(), 2),
                                   floor_div(device.height() - composed->image.height(), 2));
        drawing.offset = QPointF(device_offset) / order.ratio;
        composed->image.setDevicePixelRatio(order.ratio);
        QPainter painter(&surface);
        painter.drawImage(drawing.offset, composed->image);
        painter.end();
        draw_overlay(surface, order.rect, drawing.scale, drawing.offset, drawing.watermark_box);
      } else {
        QPainter painter(&surface);
        painter.setPen(QColor(theme::DANGER));
        painter.setFont(ui::font(theme::SIZE_TINY));
        centred_text(painter, {W / 2, H / 2},
                     QStringLiteral("não consegui abrir a moldura\n%1").arg(failure));
      }
    }
  }
  drawing.surface = std::move(surface);
  return drawing;
}

}  // namespace

// A canvas's composing thread. Orders wait in a slot of one, so a newer order replaces one not
// yet started; each drawing goes back to the canvas as a queued call. The canvas stops it
// before it is destroyed itself, so no call is ever posted to a canvas that is gone.
class SurfaceComposer {
 public:
  explicit SurfaceComposer(PreviewCanvas* canvas) : canvas_(canvas) {}
  ~SurfaceComposer() { worker_.stop(); }
  SurfaceComposer(const SurfaceComposer&) = delete;
  SurfaceComposer& operator=(const SurfaceComposer&) = delete;

  void submit(SurfaceOrder order) {
    {
      const std::lock_guard lock(mutex_);
      waiting_ = std::move(order);
    }
    worker_.submit([this] { _compose(); });
  }

 private:
  // Worker thread. At most one picture per frame interval: the orders of a drag's steps in
  // between leave only the newest.
  void _compose() {
    std::this_thread::sleep_until(next_start_);
    SurfaceOrder order;
    {
      const std::lock_guard lock(mutex_);
      if (!waiting_) {
        return;  // an earlier job drew it
      }
      order = std::move(*waiting_);
      waiting_.reset();
    }
    next_start_ = std::chrono::steady_clock::now() + PreviewCanvas::FRAME_INTERVAL;
    try {
      QMetaObject::invokeMethod(
          canvas_,
          [canvas = canvas_, drawing = draw_surface(order)]() mutable {
            canvas->_show(std::move(drawing));
          },
          Qt::QueuedConnection);
    } catch (...) {
      // Out of memory: this picture is skipped, the next order is drawn as usual.
    }
  }

  PreviewCanvas* const canvas_;
  std::mutex mutex_;
  std::optional<SurfaceOrder> waiting_;                 // guarded by mutex_
  std::chrono::steady_clock::time_point next_start_{};  // worker thread only
  LatestWorker worker_;  // last: stopped before the members its jobs use go
};

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  const QRect area = contentsRect();
  painter.drawText(area, int(alignment()),
                   fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

PreviewSurface::PreviewSurface(PreviewCanvas* owner) : QWidget(owner), owner_(owner) {
  static const bool factory_installed = [] {
    QAccessible::installFactory(surface_accessible);
    return true;
  }();
  (void)factory_installed;
  setObjectName(QStringLiteral("previewSurface"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);  // hovering sets the pointer shape
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(0, 0);
  setAccessibleName(QStringLiteral("Preview"));
}

void PreviewSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QSize shown = picture_.deviceIndependentSize().toSize();
  if (shown == size()) {
    painter.drawImage(QPoint(0, 0), picture_);
    return;
  }
  // Resized while the picture at the new size is still being composed: the old one stays
  // centred, where the composition sits.
  painter.fillRect(QWidget::rect(), QColor(theme::BG));
  painter.drawImage(
      QPoint(floor_div(width() - shown.width(), 2), floor_div(height() - shown.height(), 2)),
      picture_);
}

// Input handlers are the edge of the widget: nothing thrown by a redraw or a listener leaves them.
void PreviewSurface::resizeEvent(QResizeEvent*) {
  try {
    owner_->redraw();
  } catch (...) {
  }
}

void PreviewSurface::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    return;
  }
  try {
    owner_->_press(event->position());
  } catch (...) {
  }
}

void PreviewSurface::mouseMoveEvent(QMouseEvent* event) {
  try {
    if (event->buttons() & Qt::LeftButton) {
      owner_->_motion(event->position());
    } else if (event->buttons() == Qt::NoButton) {
      owner_->_hover(event->position());
    }
  } catch (...) {
  }
}

void PreviewSurface::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    return;
  }
  try {
    owner_->_release();
  } catch (...) {
  }
}

PreviewCanvas::PreviewCanvas(QWidget* parent, Expand expand, Clock clock)
    : QFrame(parent),
      canvas(new PreviewSurface(this)),
      clock_(clock ? std::move(clock) : Clock(steady_seconds)),
      hint_(new ElidedLabel(QStringLiteral("Escolha uma moldura para ver o encaixe"), this)) {
  setObjectName(QStringLiteral("preview"));

  auto* title = new QLabel(QStringLiteral("Preview"), this);
  theme::set_role(title, theme::Role::Heading);
  title->setFont(ui::font(theme::SIZE_HEADING, true));
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->addWidget(title, 0, Qt::AlignLeft | Qt::AlignVCenter);
  header->addStretch(1);
  if (expand == Expand::Offered) {
    expand_ = new QPushButton(QStringLiteral("⤢  Ampliar"), this);
    theme::set_role(expand_, theme::Role::Expand);
    expand_->setAccessibleName(QStringLiteral("Ampliar"));
    expand_->setFixedSize(92, 26);
    expand_->setFont(ui::font(theme::SIZE_TINY, true));
    expand_->setCursor(Qt::PointingHandCursor);
    connect(expand_, &QPushButton::clicked, this, [this] {
      try {
        emit expandRequested();
      } catch (...) {
      }
    });
    header->addWidget(expand_, 0, Qt::AlignRight | Qt::AlignVCenter);
  }

  theme::set_role(hint_, theme::Role::Hint);
  hint_->setFont(ui::font(theme::SIZE_TINY));
  hint_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(PANEL_MARGIN, PANEL_MARGIN, PANEL_MARGIN, PANEL_MARGIN);
  column->setSpacing(0);
  column->addLayout(header);
  column->addSpacing(2);
  column->addWidget(hint_);
  column->addSpacing(theme::GAP);
  column->addWidget(canvas, 1);
}

PreviewCanvas::~PreviewCanvas() = default;

void PreviewCanvas::compose_in_background() {
  if (!composer_) {
    composer_ = std::make_unique<SurfaceComposer>(this);
  }
}

void PreviewCanvas::set_template(const std::optional<QString>& path, QSize canvas_size) {
  template_ = path;
  canvas_size_ = canvas_size;
  redraw();
}

void PreviewCanvas::set_sample_frame(const std::optional<QString>& path, bool live) {
  if (!live) {
    frame_shot_ = path;
    redraw();
    return;
  }
  // A nanosecond of slack, so a frame offered exactly when the budget allows is not lost to
  // the clock's rounding.
  const double now = clock_();
  if (now - last_draw_ < last_cost_ / LIVE_BUDGET - 1e-9) {
    return;
  }
  live_asked_ = now;
  frame_shot_ = path;
  _redraw(true);
}

void PreviewCanvas::set_rect(const Rect& rect) {
  rect_ = rect;
  redraw();
}

void PreviewCanvas::set_watermark(const std::optional<WatermarkDescription>& watermark) {
  watermark_ = watermark;
  redraw();
}

void PreviewCanvas::set_cut_window(bool cut) {
  cut_window_ = cut;
  redraw();
}

void PreviewCanvas::set_layout(const Rect& rect, bool cut,
                               const std::optional<WatermarkDescription>& watermark) {
  rect_ = rect;
  cut_window_ = cut;
  watermark_ = watermark;
  redraw();
}

void PreviewCanvas::set_all(const std::optional<QString>& template_path, QSize canvas_size,
                            const std::optional<QString>& frame, const Rect& rect, bool cut,
                            const std::optional<WatermarkDescription>& watermark) {
  template_ = template_path;
  canvas_size_ = canvas_size;
  frame_shot_ = frame;
  set_layout(rect, cut, watermark);
}

QPointF PreviewCanvas::_to_screen(double x, double y) const {
  return to_screen(scale_, offset_, x, y);
}

QPoint PreviewCanvas::_to_template(QPointF screen) const {
  if (scale_ <= 0) {
    return {0, 0};
  }
  return {nearest((screen.x() - offset_.x()) / scale_),
          nearest((screen.y() - offset_.y()) / scale_)};
}

void PreviewCanvas::redraw() {
  _redraw(false);
}

void PreviewCanvas::_redraw(bool live) {
  const StillFit fit = drag_ == Drag::Resize ? StillFit::Quick : StillFit::Exact;
  rough_ = fit == StillFit::Quick;
  SurfaceOrder order{.size = canvas->size(),
                     .ratio = canvas->devicePixelRatioF(),
                     .dots_x = qRound(canvas->logicalDpiX() / 0.0254),
                     .dots_y = qRound(canvas->logicalDpiY() / 0.0254),
                     .template_path = template_,
                     .rect = rect_,
                     .frame = frame_shot_,
                     .cut = cut_window_,
                     .watermark = watermark_,
                     .fit = fit,
                     .live = live,
                     .serial = ++asked_serial_};
  if (composer_) {
    composer_->submit(std::move(order));
  } else {
    _show(draw_surface(order));
  }
}

void PreviewCanvas::_show(SurfaceDrawing drawing) {
  if (drawing.serial <= shown_serial_) {
    return;  // overtaken by a newer picture
  }
  shown_serial_ = drawing.serial;
  if (drawing.composed) {
    scale_ = drawing.scale;
    wm_box_ = drawing.watermark_box;
    offset_ = drawing.offset;
    hint_->setText(QStringLiteral("%1×%2 px em (%3, %4)  ·  arraste para mover, use o canto para "
                                  "redimensionar")
                       .arg(drawing.rect.w)
                       .arg(drawing.rect.h)
                       .arg(drawing.rect.x)
                       .arg(drawing.rect.y));
    hint_->setToolTip(hint_->text());
  }
  canvas->picture_ = std::move(drawing.surface);
  canvas->setAccessibleDescription(hint_->text());
  canvas->update();
  if (drawing.watermark_hidden != wm_hidden_) {
    wm_hidden_ = drawing.watermark_hidden;
    emit watermarkHiddenChanged(wm_hidden_);
  }
  if (drawing.live) {
    const double end = clock_();
    last_cost_ = end - live_asked_;
    last_draw_ = end;
  }
  emit shown();
}

// Hit zones in the order they are tested: the watermark's box, the handle's zone (reaching
// HANDLE pixels past the corner both ways), the rectangle.
PreviewCanvas::Drag PreviewCanvas::_hit(QPointF point) const {
  const double px = point.x();
  const double py = point.y();
  if (wm_box_) {
    const QPointF w0 = _to_screen(wm_box_->x(), wm_box_->y());
    const QPointF w1 =
        _to_screen(wm_box_->x() + wm_box_->width(), wm_box_->y() + wm_box_->height());
    if (w0.x() <= px && px <= w1.x() && w0.y() <= py && py <= w1.y()) {
      return Drag::Watermark;
    }
  }
  const QPointF c0 = _to_screen(rect_.x, rect_.y);
  const QPointF c1 = _to_screen(rect_.x + rect_.w, rect_.y + rect_.h);
  if (std::abs(px - c1.x()) <= HANDLE && std::abs(py - c1.y()) <= HANDLE) {
    return Drag::Resize;
  }
  if (c0.x() <= px && px <= c1.x() && c0.y() <= py && py <= c1.y()) {
    return Drag::Move;
  }
  return Drag::None;
}

void PreviewCanvas::_press(QPointF point) {
  if (!template_) {
    return;
  }
  drag_origin_ = point;
  rect_origin_ = rect_;
  drag_ = _hit(point);
}

// Deltas are taken from the press against the rectangle at the press, so rounding never
// accumulates over a drag.
void PreviewCanvas::_motion(QPointF point) {
  if (drag_ == Drag::None || scale_ <= 0) {
    return;
  }
  const int dx = nearest((point.x() - drag_origin_.x()) / scale_);
  const int dy = nearest((point.y() - drag_origin_.y()) / scale_);
  const int cw = canvas_size_.width();
  const int ch = canvas_size_.height();
  const Rect& base = rect_origin_;
  if (drag_ == Drag::Watermark) {
    // The mark's anchor is the whole template, as in the render.
    if (cw <= 0 || ch <= 0) {
      return;
    }
    const QPoint at = _to_template(point);
    const double fx = std::clamp(double(at.x()) / cw, 0.0, 1.0);
    const double fy = std::clamp(double(at.y()) / ch, 0.0, 1.0);
    emit watermarkDragged(fx, fy);
    return;
  }
  Rect moved = base;
  if (drag_ == Drag::Move) {
    moved.x = std::max(0, std::min(base.x + dx, cw - base.w));
    moved.y = std::max(0, std::min(base.y + dy, ch - base.h));
  } else {
    // The template's edge first, the minimum last: the minimum wins near the edge.
    moved.w = std::max(MIN_SIDE, std::min(base.w + dx, cw - base.x));
    moved.h = std::max(MIN_SIDE, std::min(base.h + dy, ch - base.y));
  }
  rect_ = moved;
  redraw();
  emit rectDragged(rect_);
}

void PreviewCanvas::_release() {
  drag_ = Drag::None;
  if (rough_) {
    redraw();  // the still as the render fits it
  }
}

void PreviewCanvas::_hover(QPointF point) {
  if (!template_) {
    return;
  }
  switch (_hit(point)) {
    case Drag::Watermark:
      canvas->setCursor(Qt::PointingHandCursor);
      break;
    case Drag::Resize:
      canvas->setCursor(Qt::SizeFDiagCursor);
      break;
    case Drag::Move:
      canvas->setCursor(Qt::SizeAllCursor);
      break;
    case Drag::None:
      canvas->setCursor(Qt::ArrowCursor);
      break;
  }
}

}  // namespace cadrilumen::ui
