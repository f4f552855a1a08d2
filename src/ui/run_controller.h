// The batch behind the window: the event queue the workers report into, the one batch runner
// and the pump that drains the queue on the UI thread. Each event leaves the pump as a typed
// signal that the progress panel, the console, the preview and the video list connect to; the
// controller itself touches no widget.
#pragma once

#include "core/batch.h"
#include "core/models.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QTimer;

namespace cadrilumen::ui {

// Milliseconds between two drains of the event queue, and the most events one drain handles.
inline constexpr int DRAIN_MS = 90;
inline constexpr int DRAIN_MAX_EVENTS = 60;

class RunController : public QObject {
  Q_OBJECT

 public:
  // The pump is armed by start_pump(), not here: the window first wires the signals.
  RunController();
  // The runner cancels and joins a batch still running.
  ~RunController() override;
  RunController(const RunController&) = delete;
  RunController& operator=(const RunController&) = delete;

  // Where every worker of the window reports.
  EventQueue& events() { return events_; }
  // Arms the next tick DRAIN_MS from now; stop_pump() disarms it until the next start_pump().
  void start_pump();
  void stop_pump();
  // True while a tick is scheduled.
  bool pump_pending() const;
  // One tick: at most DRAIN_MAX_EVENTS events; an error ends the tick, and the next tick is
  // scheduled DRAIN_MS later unless the pump was stopped.
  void _drain();
  // Turns one event into its signal. Virtual so that a test can put a failing handler in.
  virtual void _handle(const Event& event);

  // Starts a batch of `jobs` on a new runner; false (and the previous runner kept) while one
  // runs, and false when nothing is pending.
  bool start(const FFmpegTools& tools, std::vector<Job> jobs, RenderSettings settings);
  // Pauses or resumes the running batch; nothing when idle.
  void toggle_pause();
  // Cancels the running batch; nothing when idle.
  void cancel();
  bool running() const;
  bool paused() const;
  // The last batch's runner, null before the first one.
  BatchRunner* runner() const { return runner_.get(); }

 signals:
  void encodersDetected(const cadrilumen::EncodersDetected& event);
  void batchStarted(const cadrilumen::BatchStarted& event);
  void jobStarted(const cadrilumen::JobStarted& event);
  // `finished` counts the jobs done, failed or cancelled so far.
  void jobProgressed(const cadrilumen::JobProgress& event, int finished);
  void jobFinished(const cadrilumen::JobFinished& event);
  void batchFinished(const cadrilumen::BatchFinished& event);
  // A clip with at least one frame.
  void clipReady(const cadrilumen::PreviewClip& event);
  void thumbReady(const cadrilumen::ThumbReady& event);
  void logged(const QString& text, const QString& level);

 private:
  // Declared before runner_: the runner, which joins its threads, is destroyed first.
  EventQueue events_;
  std::unique_ptr<BatchRunner> runner_;
  QTimer* drain_after_ = nullptr;
  bool pumping_ = false;
};

}  // namespace cadrilumen::ui
