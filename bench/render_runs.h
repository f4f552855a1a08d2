// What the render benchmarks share: the frame-and-mark job they render, and the running of
// several forms of one piece of work in alternating order on a shared, loaded machine, reported
// as medians and medians of paired ratios.
#pragma once

#include "core/models.h"

#include "fixtures.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace cadrilumen::bench {

// A 1080 x 1920 frame with its window at (90, 340, 900, 1240) and a 200 x 100 PNG mark under it,
// both written into `dir`.
inline RenderSettings frame_and_mark(const QDir& dir) {
  RenderSettings settings;
  settings.frame =
      fixtures::example_frame(fixtures::make_frame_png(dir.filePath(QStringLiteral("frame.png"))));
  WatermarkConfig wm;
  wm.enabled = true;
  wm.image = fixtures::make_picture(dir.filePath(QStringLiteral("logo.png")), 200, 100,
                                    QColor(255, 255, 255, 180));
  settings.watermark = wm;
  return settings;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) {
    return 0.0;
  }
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Seconds of every run of each form, by form.
struct Timings {
  std::vector<std::vector<double>> seconds;

  double median_of(std::size_t form) const { return median(seconds[form]); }
  // The median over the iterations of form `a`'s time over form `b`'s in the same iteration.
  double paired_ratio(std::size_t a, std::size_t b) const {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < seconds[a].size(); ++i) {
      ratios.push_back(seconds[a][i] / seconds[b][i]);
    }
    return median(ratios);
  }
};

// Every form once per iteration, the order rotating from one iteration to the next, so machine
// load and disk caches affect them alike. The iteration's time is that of form 0.
inline Timings run_alternating(benchmark::State& state,
                               const std::vector<std::function<void()>>& forms) {
  Timings timings;
  timings.seconds.resize(forms.size());
  std::size_t first = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < forms.size(); ++k) {
      const std::size_t which = (first + k) % forms.size();
      const auto start = std::chrono::steady_clock::now();
      forms[which]();
      timings.seconds[which].push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    first = (first + 1) % forms.size();
    state.SetIterationTime(timings.seconds[0].back());
  }
  return timings;
}

}  // namespace cadrilumen::bench
