/*
 * Polls from a timer until the awaited widget is visible, then runs the test's action once; the
 * modal variant supplies a finder that matches only its own dialog.
 */
#include "modal.h"

#include <QApplication>
#include <QTimer>

#include <utility>

namespace cadrilumen::test {

void when_shown(QObject* context, std::function<QWidget*()> find,
                std::function<void(QWidget*)> act) {
  auto* poll = new QTimer(context);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll,
                   [poll, find = std::move(find), act = std::move(act)] {
                     QWidget* shown = find();
                     if (shown == nullptr || !shown->isVisible()) {
                       return;
                     }
                     // Stopped before `act`, which may run a nested event loop where the timer
                     // would fire again; deletion is deferred because this code runs inside the
                     // timer's own signal.
                     poll->stop();
                     poll->deleteLater();
                     act(shown);
                   });
  poll->start();
}

void when_modal(QWidget& dialog, std::function<void()> act) {
  when_shown(
      &dialog,
      [&dialog]() -> QWidget* {
        return QApplication::activeModalWidget() == &dialog ? &dialog : nullptr;
      },
      [act = std::move(act)](QWidget*) { act(); });
}

}  // namespace cadrilumen::test
