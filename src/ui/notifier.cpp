/*
 * Tells the user how a batch ended. notify_if_away derives an outcome, a title and a text from the
 * batch's counts and passes them to a Notifier, unless the window is active. DesktopNotifier shows
 * them as a tray message and also asks for an alert on the window. Title and icon both follow
 * batch_outcome, so they agree.
 */
#include "ui/notifier.h"

#include "core/log_text.h"

#include <QApplication>
#include <QDir>
#include <QSystemTrayIcon>
#include <QWidget>

namespace cadrilumen::ui {

namespace {

// Milliseconds a tray message stays up (the desktop may shorten it).
constexpr int MESSAGE_MS = 8000;

QSystemTrayIcon::MessageIcon message_icon(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done:
      return QSystemTrayIcon::Information;
    case Outcome::Failures:
      return QSystemTrayIcon::Critical;
    case Outcome::Cancelled:
      return QSystemTrayIcon::Warning;
  }
  return QSystemTrayIcon::Information;
}

}  // namespace

DesktopNotifier::DesktopNotifier() = default;
DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::notify(QWidget* window, const QString& title, const QString& text,
                             Outcome outcome) {
  if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
    // Created at the first message and kept for later ones, with the window icon of that moment.
    // Qt shows messages only from a visible icon, hence show() before showMessage.
    if (!tray_) {
      tray_ = std::make_unique<QSystemTrayIcon>(window != nullptr ? window->windowIcon()
                                                                  : QApplication::windowIcon());
      tray_->setToolTip(QStringLiteral("CadriLumen Editor"));
      tray_->show();
    }
    tray_->showMessage(title, text, message_icon(outcome), MESSAGE_MS);
  }
  // Independent of the tray: without one, the alert is the only signal.
  if (window != nullptr) {
    QApplication::alert(window);
  }
}

Outcome batch_outcome(const BatchStats& stats) {
  // Cancellation outranks failure: 2 failed and 1 cancelled give Cancelled, 2 failed and 0
  // cancelled give Failures.
  if (stats.cancelled > 0) {
    return Outcome::Cancelled;
  }
  return stats.failed > 0 ? Outcome::Failures : Outcome::Done;
}

QString notification_title(const BatchStats& stats) {
  switch (batch_outcome(stats)) {
    case Outcome::Done:
      return QStringLiteral("Renderização concluída");
    case Outcome::Failures:
      return QStringLiteral("Renderização concluída com falhas");
    case Outcome::Cancelled:
      return QStringLiteral("Renderização cancelada");
  }
  return {};
}

QString notification_text(const BatchStats& stats, const QString& folder) {
  QString text = finish_counts_text(stats.done, stats.failed, stats.cancelled);
  if (!folder.isEmpty()) {
    text += QStringLiteral("\nem ") + QDir::toNativeSeparators(folder);
  }
  return text;
}

bool notify_if_away(Notifier& notifier, QWidget* window, const BatchStats& stats,
                    const QString& folder) {
  // A null window counts as away, so the notifier is still called.
  if (window != nullptr && window->isActiveWindow()) {
    return false;
  }
  notifier.notify(window, notification_title(stats), notification_text(stats, folder),
                  batch_outcome(stats));
  return true;
}

}  // namespace cadrilumen::ui
