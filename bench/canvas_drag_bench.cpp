// Dragging on the preview canvas: the time from a mouse motion event to the canvas repainted,
// per event, as the main window's preview shows a 1080 x 1920 frame at 394 x 700 with a still
// in its window and an image watermark. A 60 Hz screen leaves 16 ms per motion event.
#include "preview_files.h"
#include "ui/widgets/preview.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace cadrilumen;
using cadrilumen::bench::files;
using cadrilumen::bench::WINDOW;
using Clock = std::chrono::steady_clock;

enum class Kind { Move, Resize, Watermark };

void send_mouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons held) {
  QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// One drag: a press where `kind` starts, then motion events back and forth along a path, each
// followed by a synchronous repaint of the surface. Reports the median and the worst event in
// milliseconds.
void drag_on_canvas(benchmark::State& state, Kind kind) {
  WatermarkDescription wm{.image = files().mark,
                          .manual = true,
                          .manual_x = 0.5,
                          .manual_y = 0.3,
                          .opacity = 0.8,
                          .over_frame = true};
  std::unique_ptr<ui::PreviewCanvas> canvas;
  // The owner's part of a watermark drag: the fractions come back as a new description.
  const auto on_wm_move = [&](double fx, double fy) {
    wm.manual_x = fx;
    wm.manual_y = fy;
    canvas->set_watermark(wm);
  };
  canvas = std::make_unique<ui::PreviewCanvas>(nullptr);
  QObject::connect(canvas.get(), &ui::PreviewCanvas::watermarkDragged, canvas.get(), on_wm_move);
  canvas->canvas->setFixedSize(394, 700);
  canvas->show();
  QApplication::processEvents();
  canvas->set_template(files().frame, {1080, 1920});
  canvas->set_sample_frame(files().still);
  canvas->set_watermark(wm);
  canvas->set_rect(WINDOW);

  const double scale = 700.0 / 1920;
  QPointF press;
  switch (kind) {
    case Kind::Move:
      press = QPointF((WINDOW.x + WINDOW.w / 2) * scale, (WINDOW.y + WINDOW.h / 2) * scale);
      break;
    case Kind::Resize:
      press = QPointF((WINDOW.x + WINDOW.w) * scale, (WINDOW.y + WINDOW.h) * scale);
      break;
    case Kind::Watermark:
      press = QPointF(0.5 * 1080 * scale, 0.3 * 1920 * scale);
      break;
  }
  QWidget* surface = canvas->canvas;
  surface->repaint();  // the backing store exists before the first measured event
  send_mouse(surface, QEvent::MouseButtonPress, press, Qt::LeftButton);

  // A resize gives the still a new size at every step; the long path keeps a size from coming
  // back before the fitted-still cache has let it go, as in a real drag.
  const int reach = kind == Kind::Resize ? 150 : 60;
  std::vector<double> costs;
  int step = 0;
  for (auto _ : state) {
    // A triangle wave of -reach .. reach px on both axes, one pixel per event.
    const int phase = step++ % (4 * reach);
    const double offset = phase < 2 * reach ? phase - reach : 3 * reach - phase;
    const QPointF at = press + QPointF(offset, offset / 2);
    const auto start = Clock::now();
    send_mouse(surface, QEvent::MouseMove, at, Qt::LeftButton);
    surface->repaint();
    const std::chrono::duration<double> cost = Clock::now() - start;
    state.SetIterationTime(cost.count());
    costs.push_back(cost.count() * 1000.0);
  }
  send_mouse(surface, QEvent::MouseButtonRelease, press, Qt::NoButton);
  if (!costs.empty()) {
    std::sort(costs.begin(), costs.end());
    state.counters["median_ms"] = costs[costs.size() / 2];
    state.counters["worst_ms"] = costs.back();
  }
}

// The same resize path given through set_rect (a typed size, a mirrored drag): each step fits
// the still exactly as the render does, which is what every step of a drag cost before the drag
// fitted it the cheap way until the release.
void BM_CanvasSetRectResize(benchmark::State& state) {
  auto canvas = std::make_unique<ui::PreviewCanvas>(nullptr);
  canvas->canvas->setFixedSize(394, 700);
  canvas->show();
  QApplication::processEvents();
  canvas->set_template(files().frame, {1080, 1920});
  canvas->set_sample_frame(files().still);
  canvas->set_watermark(WatermarkDescription{.image = files().mark,
                                             .manual = true,
                                             .manual_x = 0.5,
                                             .manual_y = 0.3,
                                             .opacity = 0.8,
                                             .over_frame = true});
  canvas->set_rect(WINDOW);
  QWidget* surface = canvas->canvas;
  surface->repaint();
  const double scale = 1920 / 700.0;
  const int reach = 150;
  std::vector<double> costs;
  // Continued across the runs the library makes, so no size comes back from the cache.
  static int step = 0;
  for (auto _ : state) {
    const int phase = step++ % (4 * reach);
    const double offset = phase < 2 * reach ? phase - reach : 3 * reach - phase;
    Rect rect = WINDOW;
    rect.w = std::min(1080 - rect.x, WINDOW.w + int(std::lround(offset * scale)));
    rect.h = std::min(1920 - rect.y, WINDOW.h + int(std::lround(offset / 2 * scale)));
    const auto start = Clock::now();
    canvas->set_rect(rect);
    surface->repaint();
    const std::chrono::duration<double> cost = Clock::now() - start;
    state.SetIterationTime(cost.count());
    costs.push_back(cost.count() * 1000.0);
  }
  if (!costs.empty()) {
    std::sort(costs.begin(), costs.end());
    state.counters["median_ms"] = costs[costs.size() / 2];
    state.counters["worst_ms"] = costs.back();
  }
  state.SetLabel("set_rect with a new size at every step: the still fitted exactly each time");
}
BENCHMARK(BM_CanvasSetRectResize)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CanvasDragMove(benchmark::State& state) {
  drag_on_canvas(state, Kind::Move);
  state.SetLabel("moving the rectangle, 1080x1920 frame + still + image mark at 394x700");
}
BENCHMARK(BM_CanvasDragMove)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CanvasDragResize(benchmark::State& state) {
  drag_on_canvas(state, Kind::Resize);
  state.SetLabel("resizing: the still fitted the cheap way at every step, exactly on release");
}
BENCHMARK(BM_CanvasDragResize)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CanvasDragWatermark(benchmark::State& state) {
  drag_on_canvas(state, Kind::Watermark);
  state.SetLabel("dragging the mark; the owner pushes the new place back");
}
BENCHMARK(BM_CanvasDragWatermark)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
