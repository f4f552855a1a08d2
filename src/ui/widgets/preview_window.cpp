/*
 * Builds the enlarged preview window around a canvas of its own and works out its first size and
 * place from the screen and the owner's frame. A sync first parks the new information line in
 * info_waiting_, then passes the composition to the canvas; the canvas's shown signal moves the
 * parked text to the label, so text and picture change together.
 */
#include "ui/widgets/preview_window.h"

#include "theme/theme.h"
#include "ui/screen_fit.h"
#include "ui/widgets/basics.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace cadrilumen::ui {

// An owner at (100, 50), 1200 wide, puts a 760-wide window at x = 100 + 1200 - 760 - 40 = 500, y =
// 70. With a 600-wide owner x would be -100, so it becomes 0.
QPoint preview_window_position(const QRect& owner, int width) {
  return {std::max(0, owner.x() + owner.width() - width - 40), std::max(0, owner.y() + 20)};
}

namespace {

constexpr QSize WANTED_SIZE(760, 1000);
constexpr QSize MINIMUM_SIZE(420, 620);

}  // namespace

QSize preview_window_size(const QRect& available) {
  const QSize room = window_room(available);
  if (WANTED_SIZE.width() <= room.width() && WANTED_SIZE.height() <= room.height()) {
    return WANTED_SIZE;
  }
  // Shrinks both sides by one factor: a room of 1200 x 700 gives 532 x 700, since 760 * 700 / 1000
  // = 532.
  return WANTED_SIZE.scaled(room, Qt::KeepAspectRatio);
}

PreviewWindow::PreviewWindow(QWidget* owner, const QString& titulo)
    : QWidget(owner, Qt::Window),
      canvas(new PreviewCanvas(this)),
      info_(new ElidedLabel(QString(), this)) {
  setObjectName(QStringLiteral("previewWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(titulo);
  const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  const QSize first =
      screen != nullptr ? preview_window_size(screen->availableGeometry()) : WANTED_SIZE;
  // The minimum gives way on a small screen; otherwise it would force the window back above the
  // size just fitted to the room.
  setMinimumSize(MINIMUM_SIZE.boundedTo(first));
  resize(first);

  theme::set_role(info_, theme::Role::Hint);
  info_->setFont(ui::font(theme::SIZE_TINY));
  info_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* close_button = new QPushButton(QStringLiteral("Fechar"), this);
  theme::set_role(close_button, theme::Role::Dismiss);
  close_button->setFixedSize(86, 26);
  close_button->setFont(ui::font(theme::SIZE_TINY));
  connect(close_button, &QPushButton::clicked, this, &QWidget::close);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, 0, 0, 0);
  bar->addWidget(info_, 1);
  bar->addWidget(close_button, 0, Qt::AlignRight | Qt::AlignVCenter);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 14);
  column->setSpacing(14);
  column->addLayout(bar);
  column->addWidget(canvas, 1);

  // Placed once, after the layout has settled; should the owner's geometry be unusable the
  // window stays where the system puts it.
  column->activate();
  if (owner) {
    const QRect frame = owner->window()->frameGeometry();
    if (frame.isValid()) {
      QPoint at = preview_window_position(frame, frameGeometry().width());
      // On a short screen the window goes up as far as needed for all of it to show.
      if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        // QRect::bottom() is the last row inside the area, hence the + 1. With an area of rows 0
        // to 799, a 700-high window at y = 150 overflows by 50 and moves to 100; it never goes
        // above the area's top.
        const int overflow = at.y() + frameGeometry().height() - (area.bottom() + 1);
        if (overflow > 0) {
          at.setY(std::max(area.top(), at.y() - overflow));
        }
      }
      move(at);
    }
  }
  // Redraws caused by drags also emit shown; with nothing waiting they leave the line as it is.
  connect(canvas, &PreviewCanvas::shown, this, [this] {
    if (!info_waiting_.isEmpty()) {
      info_->setText(info_waiting_);
      info_waiting_.clear();
    }
  });
  // With this as the context object, the call is dropped if the window is destroyed within the 120
  // ms.
  QTimer::singleShot(120, Qt::PreciseTimer, this, [this] {
    activateWindow();
    setFocus(Qt::OtherFocusReason);
  });
}

void PreviewWindow::sync(const std::optional<QString>& template_path, QSize canvas_size,
                         const Rect& rect, const std::optional<QString>& frame, bool cut_window,
                         const std::optional<WatermarkDescription>& watermark) {
  // Must be stored before set_all: a canvas that composes at once can emit shown inside that call.
  info_waiting_ = QStringLiteral("%1×%2 px  ·  vídeo em %3×%4 a partir de (%5, %6)")
                      .arg(canvas_size.width())
                      .arg(canvas_size.height())
                      .arg(rect.w)
                      .arg(rect.h)
                      .arg(rect.x)
                      .arg(rect.y);
  canvas->set_all(template_path, canvas_size, frame, rect, cut_window, watermark);
}

QString PreviewWindow::info() const {
  return info_->text();
}

}  // namespace cadrilumen::ui
