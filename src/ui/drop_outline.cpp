#include "ui/drop_outline.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QLabel>
#include <QMimeData>
#include <QVBoxLayout>
#include <QWindow>

namespace cadrilumen::ui {

DropOutline::DropOutline(QWidget* window) : QFrame(window), target_(window) {
  setObjectName(QStringLiteral("dropOutline"));
  // Only a sign: the drag and every click go to the widgets below.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  auto* layout = new QVBoxLayout(this);
  hint_ = new QLabel(QStringLiteral("Solte para carregar os vídeos"), this);
  hint_->setObjectName(QStringLiteral("dropHint"));
  hint_->setAlignment(Qt::AlignCenter);
  layout->addWidget(hint_, 0, Qt::AlignCenter);
  setAccessibleName(QStringLiteral("Solte para carregar os vídeos"));
  hide();
  target_->installEventFilter(this);
  _watch_platform_window();
}

void DropOutline::_watch_platform_window() {
  QWindow* platform = target_->windowHandle();
  if (platform == nullptr || platform == watched_) {
    return;
  }
  if (watched_) {
    watched_->removeEventFilter(this);
  }
  watched_ = platform;
  platform->installEventFilter(this);
}

bool DropOutline::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_) {
    if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) {
      _watch_platform_window();
    } else if (event->type() == QEvent::Resize && isVisible()) {
      setGeometry(target_->rect());
    }
    return false;
  }
  if (watched == watched_) {
    return _on_drag(watched, event);
  }
  return false;
}

bool DropOutline::_on_drag(QObject* platform_window, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
      type != QEvent::Drop) {
    return false;
  }
  // The platform window hands the drag to the widget under the pointer and takes its answer;
  // the event is handled here first so that answer can be read.
  const bool handled = static_cast<QObject*>(platform_window)->event(event);
  if (type == QEvent::DragEnter || type == QEvent::DragMove) {
    // Files only: text dragged onto an entry is the entry's own business.
    const QMimeData* data = static_cast<QDropEvent*>(event)->mimeData();
    if (event->isAccepted() && data != nullptr && data->hasUrls()) {
      _show_over_window();
    } else {
      hide();
    }
  } else {
    hide();
  }
  return handled;
}

void DropOutline::_show_over_window() {
  if (isVisible()) {
    return;
  }
  setGeometry(target_->rect());
  show();
  raise();
}

}  // namespace cadrilumen::ui
