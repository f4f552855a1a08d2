// The stall figure of the window benchmarks: the largest gap between the ticks of a 10 ms timer
// on the UI thread, from the meter's construction until worst_ms() is read.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace cadrilumen::bench {

class StallMeter {
 public:
  StallMeter() {
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.setInterval(10);
    QObject::connect(&tick_, &QTimer::timeout, [this] { _note(); });
    clock_.start();
    last_ = clock_.nsecsElapsed();
    tick_.start();
  }
  StallMeter(const StallMeter&) = delete;
  StallMeter& operator=(const StallMeter&) = delete;

  // The worst gap so far in milliseconds, the one still open since the last tick included.
  double worst_ms() {
    _note();
    return static_cast<double>(worst_) / 1e6;
  }
  // When the worst gap so far began, in milliseconds since the meter was made.
  double worst_from_ms() const { return static_cast<double>(worst_end_ - worst_) / 1e6; }

 private:
  void _note() {
    const qint64 now = clock_.nsecsElapsed();
    if (now - last_ > worst_) {
      worst_ = now - last_;
      worst_end_ = now;
    }
    last_ = now;
  }

  QTimer tick_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 worst_ = 0;
  qint64 worst_end_ = 0;
};

}  // namespace cadrilumen::bench
