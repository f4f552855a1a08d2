/*
 * Asks for one line of text in a fixed-size modal dialog and returns it through result_. get_input
 * clears result_, selects the entry's text, places the window and blocks in exec(). accept() or
 * reject() then sets or clears result_ before closing the dialog, so the answer is ready when
 * exec() returns.
 */
#include "ui/widgets/askname.h"

#include "media/filters.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace cadrilumen::ui {

namespace {

// How long after showing the dialog it brings itself to the front and takes the focus again,
// for window managers that activate a new window late.
constexpr int FOCUS_DELAY_MS = 60;

}  // namespace

AskName::AskName(QWidget* master, const QString& title, const QString& message,
                 const QString& initial, const QString& ok_text)
    : QDialog(master), master_(master) {
  setObjectName(QStringLiteral("askname"));
  setWindowTitle(title);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 18);
  layout->setSpacing(0);
  // The window keeps the size its contents ask for and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  message_ = new QLabel(message, this);
  message_->setObjectName(QStringLiteral("askname_message"));
  message_->setWordWrap(true);
  message_->setFixedWidth(380);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(message_);
  layout->addSpacing(10);

  entry_ = new QLineEdit(initial, this);
  entry_->setObjectName(QStringLiteral("askname_entry"));
  entry_->setFixedSize(380, 34);
  entry_->setAccessibleName(title);
  entry_->setAccessibleDescription(message);
  message_->setBuddy(entry_);
  layout->addWidget(entry_);
  layout->addSpacing(14);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(8);
  buttons->addStretch(1);
  ok_ = new QPushButton(ok_text, this);
  ok_->setObjectName(QStringLiteral("askname_ok"));
  ok_->setProperty("accent", true);
  ok_->setFixedSize(140, 32);
  ok_->setDefault(true);
  buttons->addWidget(ok_);
  cancel_ = new QPushButton(QStringLiteral("Cancelar"), this);
  cancel_->setObjectName(QStringLiteral("askname_cancel"));
  cancel_->setFixedSize(110, 32);
  // Keeps Enter on the confirm button even while this one has the focus.
  cancel_->setAutoDefault(false);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);

  connect(ok_, &QPushButton::clicked, this, [this] { accept(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });

  entry_->selectAll();
  entry_->setFocus();
}

// May be called again on the same dialog: the entry then still holds the text of the previous run,
// selected.
std::optional<QString> AskName::get_input() {
  result_.reset();
  entry_->selectAll();
  _place();
  // Bound to this dialog, so the call is dropped if the dialog is destroyed first. The visibility
  // test covers one closed within the delay, which must not be raised again.
  QTimer::singleShot(FOCUS_DELAY_MS, Qt::PreciseTimer, this, [this] {
    if (!isVisible()) {
      return;
    }
    raise();
    activateWindow();
    entry_->setFocus(Qt::ActiveWindowFocusReason);
  });
  exec();
  return result_;
}

void AskName::accept() {
  // Stored before the base call, which ends exec().
  result_ = entry_->text().trimmed();
  QDialog::accept();
}

void AskName::reject() {
  // Also reached by the window's close button, which QDialog turns into reject().
  result_.reset();
  QDialog::reject();
}

void AskName::_place() {
  if (master_ == nullptr) {
    return;
  }
  // Before its first show the dialog has no final size, and the placement below needs one.
  adjustSize();
  // `master` may be a widget inside a window; the placement refers to its top-level. For a window
  // of 1000 x 700 at (200, 100) and a dialog of 420 x 160, x = 200 + 580 / 2 = 490 and y = 100 +
  // 540 / 3 = 280.
  const QWidget* window = master_->window();
  const QRect area = window->geometry();
  const int x = area.x() + floor_div(area.width() - width(), 2);
  const int y = area.y() + floor_div(area.height() - height(), 3);
  move(std::max(0, x), std::max(0, y));
}

}  // namespace cadrilumen::ui
