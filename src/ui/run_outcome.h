// What the end of a batch tells the user beyond the progress numbers: the row under the bar
// that names the run folder with an "Abrir pasta" button, the desktop notification when the
// window is not active, and the batch's progress on the taskbar button. The window hands it the
// batch's milestones; notifier and taskbar are replaceable so tests can watch them.
#pragma once

#include "core/models.h"

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace cadrilumen::ui {

class Notifier;
class TaskbarProgress;

class RunOutcome : public QWidget {
  Q_OBJECT

 public:
  // Hidden until a batch ends; the desktop's notifier and the platform's taskbar progress.
  explicit RunOutcome(QWidget* parent);
  ~RunOutcome() override;

  void set_notifier(std::unique_ptr<Notifier> notifier);
  void set_taskbar(std::unique_ptr<TaskbarProgress> taskbar);

  // A batch started: the row hides, the taskbar bar starts empty.
  void batch_started();
  // The batch fraction (0..1) onto the taskbar bar.
  void batch_progressed(double overall);
  // The queue paused or resumed: the taskbar bar's colour.
  void batch_paused(bool paused);
  // The batch ended with `stats`, its outputs in `folder` (empty: unknown, the row stays
  // hidden). The row names the folder; the taskbar bar turns red with failures and goes away
  // otherwise; a notification when the window is not active. Never calls back.
  void batch_finished(const BatchStats& stats, const QString& folder);

  // The folder the row names; empty while hidden.
  QString folder() const { return folder_; }

 signals:
  // "Abrir pasta": the user asked to see `folder`.
  void openRequested(const QString& folder);

 private:
  QString folder_;
  QLabel* label_ = nullptr;
  QPushButton* open_ = nullptr;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<TaskbarProgress> taskbar_;
};

}  // namespace cadrilumen::ui
