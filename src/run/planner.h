// The one planner of a run, for the window and for `cadrilumen-editor render`: a settings record
// and the door's own inputs become the batch's settings, in one order: a frame or a watermark
// required → the frame (analysed, drawn from the library, its video rectangle given) → the
// watermark picture → the check of the pictures as ffmpeg reads them → the encoder. What the
// user must change is a RunInputError, which each door words in its own way (a message box, a
// command-line error naming the option).
#pragma once

#include "core/log_text.h"
#include "core/models.h"
#include "media/library.h"
#include "media/locator.h"
#include "settings/settings.h"

#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace cadrilumen {

// A video rectangle in frame pixels, as the user gives it.
struct WindowRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// What the door knows of a frame picture it has analysed itself.
struct FrameShape {
  QSize canvas;
  bool has_alpha = true;
};

// The user's own frame picture.
struct PictureFrame {
  QString path;  // absolute
  // Its shape when the door analysed the picture already (the window does when it is picked);
  // absent, the picture is read and analysed here and its warnings noted.
  std::optional<FrameShape> analysed;
  // Only for a picture analysed here: its transparent window replaces the settings' video
  // rectangle (a frame picked for this run, not a remembered one).
  bool refit = false;
  // A file no longer there when the batch is planned means no frame (the window's frame row,
  // named earlier), instead of a picture that cannot be read.
  bool gone_means_none = false;
};

// A frame of the built-in library, drawn here with its field values.
struct LibraryFrame {
  const library::Recipe* recipe = nullptr;
  library::Values values;
  bool cut_window = false;  // the recipe draws its hole; a cut on top only when asked
};

using FrameChoice = std::variant<std::monostate, PictureFrame, LibraryFrame>;

struct RunRequest {
  AppSettings settings;  // the window's controls, or the command's preset and options
  FrameChoice frame;
  std::optional<WindowRect> window;  // replaces the settings' video rectangle
};

// Where the batch reads and writes.
struct BatchPlace {
  QString input_dir;
  QString output_dir;
  bool skip_existing = true;
  int workers = 1;
};

// What differs between the doors while planning.
struct PlanningDoor {
  // Runs a call that decodes or draws pictures (the command sends the image libraries' own
  // lines nowhere meanwhile).
  std::function<void(const std::function<void()>&)> decoding = [](const std::function<void()>& f) {
    f();
  };
  // Takes a line for the run's log: a frame's warnings, its detected window, a picture replaced.
  std::function<void(const LogEntry&)> note = [](const LogEntry&) {};
  // The frame's still composed before the first video, while the encoder is chosen.
  bool compose_still = false;
};

class RunPlanner {
 public:
  RunPlanner(RunRequest request, PlanningDoor door);

  // The frame and the watermark of the run. Throws RunInputError.
  void resolve_pictures();
  const std::optional<FrameConfig>& frame() const { return frame_; }

  // The batch's settings: the pictures of resolve_pictures checked as `tools` read them (no
  // check without tools), the encoder's id from `encoder`, which runs meanwhile. Runs ffprobe
  // and perhaps ffmpeg: call it off the UI thread. Throws RunInputError (PicturesRefused) when a
  // picture cannot be used, NothingToDo when a frame that may be gone is gone and the mark is off.
  RenderSettings batch_settings(const std::optional<FFmpegTools>& tools, const BatchPlace& place,
                                const std::function<QString()>& encoder);

 private:
  FrameConfig picture_frame(const PictureFrame& picture);
  FrameConfig drawn_frame(const LibraryFrame& drawn);

  AppSettings settings_;
  FrameChoice choice_;
  std::optional<WindowRect> window_;
  PlanningDoor door_;
  std::optional<FrameConfig> frame_;
  std::optional<WatermarkConfig> watermark_;
};

}  // namespace cadrilumen
