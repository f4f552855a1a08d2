/*
 * Each batch milestone updates the taskbar, and the last one also fills the folder row and offers
 * a notification. folder_ ties the row to its button: it is cleared at the start, set at the end
 * and read at the click. Both helpers are used without a null check, so the setters need a real
 * object.
 */
#include "ui/run_outcome.h"

#include "theme/theme.h"
#include "ui/notifier.h"
#include "ui/taskbar.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSizePolicy>

namespace cadrilumen::ui {

RunOutcome::RunOutcome(QWidget* parent)
    : QWidget(parent),
      notifier_(std::make_unique<DesktopNotifier>()),
      taskbar_(platform_taskbar(this)) {
  setObjectName(QStringLiteral("run_outcome"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 6, 0, 0);
  row->setSpacing(theme::GAP);

  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("run_folder"));
  label_->setTextFormat(Qt::PlainText);
  theme::set_role(label_, theme::Role::Hint);
  // A long path is cut at the panel's edge; the tooltip and the accessible name hold it whole.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(label_, 1);

  open_ = new QPushButton(QStringLiteral("Abrir pasta"), this);
  open_->setObjectName(QStringLiteral("run_folder_open"));
  theme::set_role(open_, theme::Role::Link);
  open_->setFixedHeight(24);
  open_->setCursor(Qt::PointingHandCursor);
  connect(open_, &QPushButton::clicked, this, [this] {
    if (!folder_.isEmpty()) {
      emit openRequested(folder_);
    }
  });
  row->addWidget(open_);
  hide();
}

RunOutcome::~RunOutcome() = default;

void RunOutcome::set_notifier(std::unique_ptr<Notifier> notifier) {
  notifier_ = std::move(notifier);
}

void RunOutcome::set_taskbar(std::unique_ptr<TaskbarProgress> taskbar) {
  taskbar_ = std::move(taskbar);
}

void RunOutcome::batch_started() {
  folder_.clear();
  hide();
  // The fraction is reset before the bar returns to its normal state, because a batch with
  // failures leaves it at 1.0 and that full bar would otherwise show again for a moment.
  taskbar_->set_fraction(0.0);
  taskbar_->set_state(TaskbarProgress::State::Normal);
}

void RunOutcome::batch_progressed(double overall) {
  taskbar_->set_fraction(overall);
}

void RunOutcome::batch_paused(bool paused) {
  taskbar_->set_state(paused ? TaskbarProgress::State::Paused : TaskbarProgress::State::Normal);
}

void RunOutcome::batch_finished(const BatchStats& stats, const QString& folder) {
  // Cancellation outranks failures in batch_outcome(), so 2 failed and 1 cancelled takes the other
  // branch and clears the bar. The bar is filled here so that the error state shows at full width
  // wherever progress stopped.
  if (batch_outcome(stats) == Outcome::Failures) {
    taskbar_->set_fraction(1.0);
    taskbar_->set_state(TaskbarProgress::State::Error);
  } else {
    taskbar_->set_state(TaskbarProgress::State::None);
  }
  folder_ = folder;
  if (!folder.isEmpty()) {
    const QString shown = QDir::toNativeSeparators(folder);
    label_->setText(QStringLiteral("Pasta de saída: ") + shown);
    label_->setToolTip(shown);
    label_->setAccessibleName(QStringLiteral("Pasta de saída: ") + shown);
    open_->setToolTip(QStringLiteral("Abrir ") + shown);
    open_->setAccessibleDescription(shown);
    show();
  }
  // This runs last, with the row already up to date. window() is the top-level window around this
  // widget, which is the one whose activity counts.
  notify_if_away(*notifier_, window(), stats, folder);
}

}  // namespace cadrilumen::ui
