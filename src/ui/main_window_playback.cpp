// The main window's live preview during a run: a few frames of the video being rendered,
// extracted by one short-lived worker at a time and cycled in the preview, following the
// batch's completions; and the enlarged preview window, with the frame section's rectangle and
// the watermark mirrored in both previews.
#include "media/extract.h"
#include "media/probe.h"
#include "media/process.h"
#include "settings/settings.h"
#include "ui/main_window.h"
#include "ui/sections/config_section.h"
#include "ui/sections/frame_section.h"
#include "ui/sections/watermark_section.h"
#include "ui/widgets/preview.h"
#include "ui/widgets/preview_window.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

namespace cadrilumen::ui {

QString MainWindow::_clip_folder(const QString& src) {
  // Seeded explicitly: the same video gets the same folder in every run of the program.
  const std::size_t k = qHash(src, std::size_t{0}) % 10000;
  return QDir(config_dir()).filePath(QStringLiteral("clips/c%1").arg(k));
}

void MainWindow::_on_live_change(bool on) {
  live_preview_ = on;
  if (!live_preview_) {
    _stop_clip();
  }
  _persist();
}

void MainWindow::_advance_preview() {
  if (preview_i_ >= preview_seq_.size()) {
    _stop_clip();  // the list is done
    return;
  }
  _queue_preview_frame(preview_seq_.at(preview_i_));
}

void MainWindow::_queue_preview_frame(const QString& src) {
  if (!config_->tools() || !live_preview_ || !QFileInfo(src).isFile()) {
    return;
  }
  if (clip_busy_.load()) {
    return;  // the next completion asks again
  }
  clip_busy_.store(true);
  const QString dest = _clip_folder(src);
  clip_worker_.submit(
      [tools = *config_->tools(), queue = &run_->events(), busy = &clip_busy_, src, dest] {
        lower_thread_for_children();
        try {
          double duration = 0.0;
          try {
            duration = probe(tools, src).duration;
          } catch (...) {
            duration = 0.0;
          }
          const QStringList frames = extract_frames(tools, src, dest, CLIP_FRAMES, duration);
          if (!frames.isEmpty()) {
            queue->put(PreviewClip{frames, QFileInfo(src).fileName()});
          }
        } catch (...) {
          // A convenience: no clip, and the previous one keeps playing.
        }
        busy->store(false);
      });
}

void MainWindow::_play_clip(const QStringList& frames) {
  if (!live_preview_) {
    return;
  }
  _stop_clip();
  clip_ = frames;
  clip_i_ = 0;
  _tick_clip();
}

void MainWindow::_tick_clip() {
  if (clip_.isEmpty()) {
    return;
  }
  const QString frame = clip_.at(clip_i_ % clip_.size());
  clip_i_ += 1;
  if (QFileInfo(frame).isFile()) {
    preview_->set_sample_frame(frame, true);
  }
  if (clip_after_ == nullptr) {
    clip_after_ = new QTimer(this);
    clip_after_->setSingleShot(true);
    connect(clip_after_, &QTimer::timeout, this, [this] { _tick_clip(); });
  }
  // Armed after the frame was handled: frames are CLIP_MS plus the composition apart.
  clip_after_->start(CLIP_MS);
}

void MainWindow::_stop_clip() {
  if (clip_after_ != nullptr) {
    clip_after_->stop();
  }
  clip_.clear();
}

void MainWindow::_open_preview_window() {
  auto* open = qobject_cast<PreviewWindow*>(preview_win_.data());
  if (open != nullptr && open->isVisible()) {
    open->raise();
    open->activateWindow();
    _sync_preview();
    return;
  }
  auto* window = new PreviewWindow(this);
  connect(window->canvas, &PreviewCanvas::rectDragged, this,
          [this](const Rect& rect) { _on_enlarged_rect_drag(rect); });
  connect(window->canvas, &PreviewCanvas::watermarkDragged, this,
          [this](double fx, double fy) { watermark_->_on_wm_drag(fx, fy); });
  window->canvas->compose_in_background();
  preview_win_ = window;
  window->show();
  _sync_preview();
}

void MainWindow::_sync_preview() {
  const std::optional<WatermarkDescription> mark = watermark_->_watermark_preview();
  const bool cut = frame_->cut();
  const Rect rect = frame_->_current_rect();
  preview_->set_layout(rect, cut, mark);
  auto* window = qobject_cast<PreviewWindow*>(preview_win_.data());
  if (window != nullptr && window->isVisible()) {
    const QString path = frame_->frame_path();
    window->sync(path.isEmpty() ? std::nullopt : std::optional<QString>(path),
                 frame_->canvas_size(), rect, sample_frame_, cut, mark);
  }
}

// The dragged canvas has redrawn itself and set_rect never calls back: no echo.
void MainWindow::_on_rect_drag(const Rect& rect) {
  frame_->_show_rect(rect);
  _persist();
  if (auto* window = qobject_cast<PreviewWindow*>(preview_win_.data());
      window != nullptr && window->isVisible()) {
    window->canvas->set_rect(rect);
  }
}

void MainWindow::_on_enlarged_rect_drag(const Rect& rect) {
  frame_->_show_rect(rect);
  _persist();
  preview_->set_rect(rect);
}

}  // namespace cadrilumen::ui
