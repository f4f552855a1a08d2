// What the run controller's events change in the window, the one place where what the worker
// threads report becomes changes of widgets, and closing the window.
#include "ui/main_window.h"
#include "ui/sections/config_section.h"

#include "core/log_text.h"
#include "ui/dialogs.h"
#include "ui/run_outcome.h"
#include "ui/sections/output_section.h"
#include "ui/sections/videos_section.h"
#include "ui/widgets/console.h"
#include "ui/widgets/preview.h"
#include "ui/widgets/videolist.h"
#include "ui/window_layout.h"
#include "ui/window_timing.h"

#include <QApplication>
#include <QCloseEvent>
#include <QThread>
#include <QTimer>

namespace cadrilumen::ui {

namespace {

const QString SAMPLE_CLIP = QStringLiteral("__ref__");
// How often a termination request waiting for an inner event loop to end looks again.
constexpr int TERMINATION_RETRY_MS = 20;

}  // namespace

// Connects the controller's signals to the progress panel, the console, the video list and
// the preview.
void MainWindow::_wire_run() {
  RunController* run = run_.get();
  connect(run, &RunController::encodersDetected, this, [this](const EncodersDetected& e) {
    config_->_on_encoders_detected(e.available, e.verbose);
  });
  connect(run, &RunController::batchStarted, this, [this](const BatchStarted& e) {
    shell_.progress->begin(e.total);
    shell_.run_outcome->batch_started();
    if (const BatchRunner* runner = run_->runner()) {
      videos_->list().begin_batch(runner->jobs());
    }
    live_.preview_i = 0;
    _advance_preview();
    const LogEntry line = batch_started_line(e);
    shell_.console->write(line.text, line.level);
  });
  connect(run, &RunController::jobStarted, this, [this](const JobStarted& e) {
    shell_.progress->job_started(e.index, e.name);
    videos_->list().set_job_status(e.index, JobStatus::RUNNING);
  });
  connect(run, &RunController::clipReady, this, [this](const PreviewClip& e) {
    if (e.name == SAMPLE_CLIP) {
      _on_sample_still(e.frames.front());
    } else if (_running()) {
      _play_clip(e.frames);
    }
  });
  connect(run, &RunController::jobProgressed, this, [this](const JobProgress& e, int finished) {
    shell_.progress->set_progress(e.overall, finished);
    shell_.run_outcome->batch_progressed(e.overall);
    videos_->list().set_job_fraction(e.index, e.fraction);
  });
  connect(run, &RunController::jobFinished, this, [this](const JobFinished& e) {
    shell_.progress->job_ended(e.index);
    videos_->list().set_job_status(e.index, e.status, e.error);
    for (const LogEntry& line : job_finished_lines(e)) {
      shell_.console->write(line.text, line.level);
    }
    live_.preview_i += 1;
    _advance_preview();
  });
  connect(run, &RunController::thumbReady, this,
          [this](const ThumbReady& e) { videos_->_on_thumb_ready(e.video, e.thumb); });
  connect(run, &RunController::logged, this, [this](const QString& text, const QString& level) {
    shell_.console->write(text, level);
  });
  connect(run, &RunController::batchFinished, this, [this](const BatchFinished& e) {
    shell_.progress->finish(e.stats.done, e.stats.failed, e.stats.cancelled, e.stats.elapsed);
    videos_->list().end_batch();
    shell_.run_outcome->batch_finished(e.stats, output_->last_output().value_or(QString()));
    const LogEntry line = batch_finished_line(e);
    shell_.console->write(line.text, line.level);
    _set_running(false);
    live_.preview_seq.clear();
    _stop_clip();
    if (restore_frame_) {
      _show_still(*restore_frame_);
    }
  });
}

// A new sample still ("__ref__" clip) from the videos section: remembered, and shown unless
// a run is playing its clips.
void MainWindow::_on_sample_still(const QString& frame) {
  live_.sample_frame = frame;
  restore_frame_ = frame;
  if (!_running()) {
    _show_still(frame);
  }
}

// Puts `frame` into the preview's video rectangle.
void MainWindow::_show_still(const QString& frame) {
  shell_.preview->set_sample_frame(frame);
}

// The close request: saves and closes when idle; during a run asks "Sair" first.
void MainWindow::_on_close() {
  if (closing_) {
    return;  // already confirmed; the window goes away on its own
  }
  closing_ = true;
  _stop_clip();
  run_->stop_pump();
  settings_.window_geometry = saved_geometry(*this);
  if (_running()) {
    if (!ask_yes_no(this, QStringLiteral("Sair"),
                    QStringLiteral("Há renderizações em andamento. Cancelar e sair?"))) {
      closing_ = false;
      run_->start_pump();
      return;
    }
    run_->cancel();
    // The record as last saved, with the window's place: what the controls show unsaved stays so.
    settings_writer_.put(settings_);
    QTimer::singleShot(CLOSE_DELAY_MS, Qt::PreciseTimer, this, [this] { _destroy(); });
    return;
  }
  _persist();
  settings_writer_.flush();
  _destroy();
}

// The cancelled batch takes its partial and lock files with it.
void MainWindow::_on_termination_request() {
  // An open box or prompt runs an event loop of its own: the window goes only from the outer
  // loop, once the code that asked went on as after a "no".
  if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this) {
    modal->close();
  }
  if (QThread::currentThread()->loopLevel() > 1 || QApplication::activeModalWidget() != nullptr) {
    QTimer::singleShot(TERMINATION_RETRY_MS, this, [this] { _on_termination_request(); });
    return;
  }
  if (!_running()) {
    close();
    return;
  }
  closing_ = true;
  _stop_clip();
  run_->stop_pump();
  // Destroying the window cancels and joins the batch: ffmpeg is stopped and the partial and
  // lock files removed before the process goes on to exit.
  run_->cancel();
  _destroy();
}

// Lets the window really close: the next close event is accepted.
void MainWindow::_destroy() {
  close_confirmed_ = true;
  close();  // inside closeEvent this does nothing, and closeEvent accepts instead
}

// With a batch running, closing takes two passes: the first event is ignored while the runner is
// cancelled, then the timer's _destroy() sets close_confirmed_ and calls close(), whose event is
// accepted without asking again. With nothing running, _destroy() runs inside the first event,
// which is then accepted.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (!close_confirmed_) {
    try {
      _on_close();
    } catch (...) {
      // A failure while closing must not keep the window open.
      close_confirmed_ = true;
    }
  }
  if (close_confirmed_) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool MainWindow::_running() const {
  return run_->running();
}

}  // namespace cadrilumen::ui
