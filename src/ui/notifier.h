// How the window tells the user that a batch ended while they work elsewhere: a desktop message
// through the system tray where one exists, otherwise the window's alert (a blinking taskbar
// button). The window holds the interface, so tests put a fake in its place.
#pragma once

#include "core/batch.h"

#include <QString>

#include <memory>

class QSystemTrayIcon;
class QWidget;

namespace cadrilumen::ui {

// The outcome a notification reports, which picks its icon.
enum class Outcome { Done, Failures, Cancelled };

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Tells the user about the end of a batch of `window`: `title` and `text` are the message.
  virtual void notify(QWidget* window, const QString& title, const QString& text,
                      Outcome outcome) = 0;
};

// The desktop's way: a tray message where a system tray shows messages, the window's alert
// always (so the taskbar button asks for attention too).
class DesktopNotifier : public Notifier {
 public:
  DesktopNotifier();
  ~DesktopNotifier() override;
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  void notify(QWidget* window, const QString& title, const QString& text, Outcome outcome) override;

 private:
  // Made at the first message, shown from then on: an icon that appears and vanishes at each
  // message would move the user's other tray icons around.
  std::unique_ptr<QSystemTrayIcon> tray_;
};

// The outcome of a batch with these counts: cancelled wins over failures.
Outcome batch_outcome(const BatchStats& stats);
// The message of a batch's end: the title ("Renderização concluída", "… com falhas",
// "… cancelada") and the counts ("3 ok · 1 erro · 0 cancelado"), with the run folder when known.
QString notification_title(const BatchStats& stats);
QString notification_text(const BatchStats& stats, const QString& folder);

// Hands the end of the batch to `notifier` when `window` is not the active window (the user
// works elsewhere); nothing when it is. Returns whether it notified.
bool notify_if_away(Notifier& notifier, QWidget* window, const BatchStats& stats,
                    const QString& folder);

}  // namespace cadrilumen::ui
