// Acting on a window that a widget opens and waits for (a dialog's exec(), a local event loop):
// the test's steps run from the event loop once the window shows.
#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

namespace cadrilumen::test {

// Runs `act` once, as soon as `find` returns a visible widget; checked from the event loop every
// few milliseconds, also inside nested loops. The check belongs to `context` and ends with it.
void when_shown(QObject* context, std::function<QWidget*()> find,
                std::function<void(QWidget*)> act);

// Runs `act` once `dialog` is shown as the application's active modal window.
void when_modal(QWidget& dialog, std::function<void()> act);

}  // namespace cadrilumen::test
