#include "run/planner.h"

#include "core/paths.h"
#include "media/still.h"
#include "run/input_check.h"
#include "run/run_inputs.h"
#include "run/run_plan.h"

#include <future>
#include <utility>

namespace cadrilumen {
namespace {

void set_video_rect(AppSettings& s, int x, int y, int w, int h) {
  s.video_x = x;
  s.video_y = y;
  s.video_w = w;
  s.video_h = h;
}

// Throws WindowOutside (with the frame's size) unless `r` lies on the frame.
void check_window_fits(const WindowRect& r, QSize canvas) {
  // In 64 bits: X + L of two large ints must not wrap round to a small number that fits.
  if (qint64{r.x} + r.w > canvas.width() || qint64{r.y} + r.h > canvas.height()) {
    throw RunInputError(RunInputError::Kind::WindowOutside, {}, canvas);
  }
}

}  // namespace

RunPlanner::RunPlanner(RunRequest request, PlanningDoor door)
    : settings_(std::move(request.settings)),
      choice_(std::move(request.frame)),
      window_(request.window),
      door_(std::move(door)) {}

void RunPlanner::resolve_pictures() {
  require_frame_or_watermark(!std::holds_alternative<std::monostate>(choice_), settings_);
  if (const auto* picture = std::get_if<PictureFrame>(&choice_)) {
    frame_ = picture_frame(*picture);
  } else if (const auto* drawn = std::get_if<LibraryFrame>(&choice_)) {
    frame_ = drawn_frame(*drawn);
  }
  door_.decoding([&] { watermark_ = run_watermark(settings_); });
}

FrameConfig RunPlanner::picture_frame(const PictureFrame& picture) {
  FrameShape shape;
  if (picture.analysed) {
    shape = *picture.analysed;
  } else {
    TemplateInfo info;
    door_.decoding([&] { info = read_frame(picture.path); });
    for (const QString& warning : info.warnings) {
      door_.note({warning, QStringLiteral("warn")});
    }
    if (picture.refit && info.window) {
      const Rect& w = *info.window;
      if (w.w < VIDEO_SIZE_MIN || w.h < VIDEO_SIZE_MIN) {
        // The video would be stretched over the frame beyond its window.
        throw RunInputError(RunInputError::Kind::WindowTooSmall, {}, QSize(w.w, w.h));
      }
      set_video_rect(settings_, w.x, w.y, w.w, w.h);
      door_.note({QStringLiteral("janela detectada: %1×%2 em (%3, %4)")
                      .arg(w.w)
                      .arg(w.h)
                      .arg(w.x)
                      .arg(w.y),
                  QStringLiteral("ok")});
    }
    shape = {QSize(info.width, info.height), info.has_alpha};
  }
  if (window_) {
    check_window_fits(*window_, shape.canvas);
    set_video_rect(settings_, window_->x, window_->y, window_->w, window_->h);
  }
  return user_frame(settings_, picture.path, shape.canvas, shape.has_alpha);
}

FrameConfig RunPlanner::drawn_frame(const LibraryFrame& drawn) {
  FrameConfig frame;
  door_.decoding([&] { frame = library_frame(*drawn.recipe, drawn.values); });
  if (window_) {
    check_window_fits(*window_, QSize(frame.canvas_w, frame.canvas_h));
    frame.x = window_->x;
    frame.y = window_->y;
    frame.w = window_->w;
    frame.h = window_->h;
  }
  frame.cut_window = drawn.cut_window;
  return frame;
}

RenderSettings RunPlanner::batch_settings(const std::optional<FFmpegTools>& tools,
                                          const BatchPlace& place,
                                          const std::function<QString()>& encoder) {
  RenderSettings settings;
  settings.frame = frame_;
  settings.watermark = watermark_;
  // Looked at here, where waiting is allowed: a deletion the door saw under way may still be
  // settling.
  if (const auto* picture = std::get_if<PictureFrame>(&choice_);
      picture && picture->gone_means_none && !paths::is_file_settled(picture->path)) {
    settings.frame.reset();
    require_frame_or_watermark(false, settings_);
  }
  // The command's encoder listing and test encodes take a few tenths of a second of children
  // that wait on ffmpeg's start-up: they run beside the check of the pictures and the composing
  // of the frame's still, not before them.
  std::future<QString> encoder_id = std::async(std::launch::async, encoder);
  // Before anything starts: a picture that ffmpeg cannot decode would keep it spinning on every
  // video.
  if (tools) {
    InputCheck check;
    door_.decoding(
        [&] { check = check_render_inputs(*tools, settings.frame, settings.watermark); });
    if (check.refusal) {
      throw RunInputError(RunInputError::Kind::PicturesRefused, *check.refusal);
    }
    for (const QString& warning : check.warnings) {
      door_.note({warning, QStringLiteral("warn")});
    }
    if (door_.compose_still) {
      composed_still(*tools, settings.frame, settings.watermark);
    }
  }
  settings.encode = encode_config(settings_, encoder_id.get());
  settings.input_dir = place.input_dir;
  settings.output_dir = place.output_dir;
  settings.recursive = true;
  settings.skip_existing = place.skip_existing;
  settings.workers = place.workers;
  return settings;
}

}  // namespace cadrilumen
