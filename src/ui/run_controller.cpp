/*
 * A single-shot timer takes events from the shared queue in bounded slices and passes each to a
 * handler that re-emits it as the signal for its type. Nothing is delivered until start_pump() is
 * called, and each tick arms the next. start() gives the same queue to a fresh runner each time,
 * so listeners keep their connections from batch to batch.
 */
#include "ui/run_controller.h"

#include <QTimer>

#include <type_traits>
#include <utility>

namespace cadrilumen::ui {

RunController::RunController() : drain_after_(new QTimer(this)) {
  drain_after_->setSingleShot(true);
  connect(drain_after_, &QTimer::timeout, this, [this] { _drain(); });
}

RunController::~RunController() = default;

void RunController::start_pump() {
  pumping_ = true;
  drain_after_->start(DRAIN_MS);
}

void RunController::stop_pump() {
  pumping_ = false;
  drain_after_->stop();
}

bool RunController::pump_pending() const {
  return drain_after_->isActive();
}

void RunController::_drain() {
  try {
    for (int handled = 0; handled < DRAIN_MAX_EVENTS; ++handled) {
      std::optional<Event> event = events_.try_take();
      if (!event) {
        break;
      }
      // A throw from here, including from a directly connected slot, leaves the loop but not the
      // tick, so the rearm below is still reached.
      _handle(*event);
    }
  } catch (...) {
    // That event is lost; the ones behind it wait for the next tick.
  }
  // Read after the handlers have run, so a slot that calls stop_pump() during the tick is not
  // undone here. The delay counts from the end of the drain, so slow handlers do not pile up
  // ticks.
  if (pumping_) {
    drain_after_->start(DRAIN_MS);
  }
}

void RunController::_handle(const Event& event) {
  std::visit(
      [this](const auto& e) {
        using Kind = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<Kind, EncodersDetected>) {
          emit encodersDetected(e);
        } else if constexpr (std::is_same_v<Kind, BatchStarted>) {
          emit batchStarted(e);
        } else if constexpr (std::is_same_v<Kind, JobStarted>) {
          emit jobStarted(e);
        } else if constexpr (std::is_same_v<Kind, PreviewClip>) {
          if (!e.frames.isEmpty()) {
            emit clipReady(e);
          }
        } else if constexpr (std::is_same_v<Kind, JobProgress>) {
          // The counts are those at drain time, not at the time the event was posted. With 3 done,
          // 1 failed and 0 cancelled the signal carries 4; without a runner it carries 0.
          const BatchStats stats = runner_ ? runner_->stats() : BatchStats{};
          emit jobProgressed(e, stats.done + stats.failed + stats.cancelled);
        } else if constexpr (std::is_same_v<Kind, JobFinished>) {
          emit jobFinished(e);
        } else if constexpr (std::is_same_v<Kind, ThumbReady>) {
          emit thumbReady(e);
        } else if constexpr (std::is_same_v<Kind, LogLine>) {
          emit logged(e.text, e.level);
        } else if constexpr (std::is_same_v<Kind, BatchFinished>) {
          emit batchFinished(e);
        }
      },
      event);
}

bool RunController::start(const FFmpegTools& tools, std::vector<Job> jobs,
                          RenderSettings settings) {
  if (running()) {
    return false;
  }
  // The assignment destroys the previous runner, which the check above has found idle. The new one
  // stays in place even when its start() returns false.
  runner_ = std::make_unique<BatchRunner>(tools, events_);
  return runner_->start(std::move(jobs), std::move(settings));
}

void RunController::toggle_pause() {
  if (!running()) {
    return;
  }
  if (runner_->is_paused()) {
    runner_->resume();
  } else {
    runner_->pause();
  }
}

void RunController::cancel() {
  if (runner_) {
    runner_->cancel();
  }
}

bool RunController::running() const {
  return runner_ && runner_->is_running();
}

bool RunController::paused() const {
  return running() && runner_->is_paused();
}

}  // namespace cadrilumen::ui
