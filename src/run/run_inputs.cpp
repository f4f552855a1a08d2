/*
 * Builds the frame and watermark records of a run from the settings, turning the failures it
 * expects into RunInputError kinds. RunPlanner calls require_frame_or_watermark first, then takes
 * either read_frame and user_frame or library_frame, and run_watermark last. Nothing is kept
 * between calls.
 */
#include "run/run_inputs.h"

#include "core/paths.h"
#include "media/textmark.h"
#include "run/input_check.h"
#include "run/run_plan.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace cadrilumen {

TemplateInfo read_frame(const QString& path) {
  // Checked before analyze, so a picture that does not decode gets its own kind and any exception
  // below means the analysis failed.
  if (const std::optional<QString> problem = picture_problem(path)) {
    throw RunInputError(RunInputError::Kind::FrameUndecodable, *problem);
  }
  try {
    return analyze(path);
  } catch (const std::exception& error) {
    throw RunInputError(RunInputError::Kind::FrameUnreadable, QString::fromUtf8(error.what()));
  }
}

FrameConfig user_frame(const AppSettings& settings, const QString& path, QSize canvas,
                       bool has_alpha) {
  if (!has_alpha && !settings.cut_window) {
    throw RunInputError(RunInputError::Kind::FrameOpaque);
  }
  // Sizes are clamped to the canvas here: on one 1080 wide, a stored width of 1200 becomes 1080
  // and one of 10 becomes 40.
  return frame_config(settings, path, canvas.width(), canvas.height());
}

library::Values library_values(const library::Recipe& recipe, const AppSettings& settings) {
  library::Values values = library::defaults(recipe);
  if (settings.library_id == recipe.id) {
    const QMap<QString, QString> stored = parse_library_values(settings.library_values);
    // Keys are not matched against the recipe's fields, so a stored key without a default is added
    // too.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
      values.insert(it.key(), it.value());
    }
  }
  return values;
}

FrameConfig library_frame(const library::Recipe& recipe, const library::Values& values) {
  FrameConfig frame;
  try {
    frame.template_path = library::render(recipe, values);
  } catch (const std::exception& error) {
    throw RunInputError(RunInputError::Kind::LibraryDrawFailed, QString::fromUtf8(error.what()));
  }
  frame.canvas_w = recipe.size.width();
  frame.canvas_h = recipe.size.height();
  const library::Box window = recipe.window.value_or(library::Box{});
  frame.x = window.x;
  frame.y = window.y;
  frame.w = window.w;
  frame.h = window.h;
  // RunPlanner::drawn_frame overwrites this with the request's own choice.
  frame.cut_window = false;
  return frame;
}

void require_frame_or_watermark(bool has_frame, const AppSettings& settings) {
  if (!has_frame && !settings.wm_enabled) {
    throw RunInputError(RunInputError::Kind::NothingToDo);
  }
}

std::optional<WatermarkConfig> run_watermark(const AppSettings& settings) {
  if (!settings.wm_enabled) {
    return std::nullopt;
  }
  // Any kind other than "text" is handled as an image mark.
  if (settings.wm_kind == QLatin1String("text")) {
    const QString text = settings.wm_text.trimmed();
    if (text.isEmpty()) {
      throw RunInputError(RunInputError::Kind::MarkTextEmpty);
    }
    try {
      return watermark_config(settings, render_text_png(text));
    } catch (const TextWatermarkError& error) {
      throw RunInputError(RunInputError::Kind::MarkTextFailed, error.message());
    }
  }
  // An empty path or a folder also fails here.
  if (!QFileInfo(settings.wm_image).isFile()) {
    throw RunInputError(RunInputError::Kind::MarkImageMissing, settings.wm_image);
  }
  return watermark_config(settings, paths::absolute(settings.wm_image));
}

}  // namespace cadrilumen
