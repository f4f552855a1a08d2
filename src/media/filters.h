// The one-pass ffmpeg filter graph and command line of a render.
#pragma once

#include "media/locator.h"
#include "media/probe.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <stdexcept>
#include <utility>

namespace cadrilumen {

struct FrameConfig {
  QString template_path;  // frame image; overlaid at the top-left corner at its own size
  int canvas_w = 0;
  int canvas_h = 0;
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool enabled = true;
  bool cut_window = false;
};

struct WatermarkConfig {
  bool enabled = false;
  std::optional<QString> image;
  QString position = QStringLiteral("bottom");
  double opacity = 0.5;
  double scale = 1.0;
  double rotation = 0.0;  // degrees, clockwise
  bool manual = false;
  double manual_x = 0.5;
  double manual_y = 0.92;
  bool over_frame = false;
};

struct EncodeConfig {
  int crf = 23;
  QString preset = QStringLiteral("fast");
  QString audio_bitrate = QStringLiteral("192k");
  QStringList extra_args;
  QString encoder = QStringLiteral("libx264");
  // Threads of the filter graph ("-filter_complex_threads"); 0 leaves ffmpeg's own choice.
  int filter_threads = 0;
};

// Thrown when neither a frame nor a watermark is in use; what() is the UTF-8 message.
class FilterError : public UserError<std::invalid_argument> {
 public:
  FilterError();
};

// The watermark's width at scale 1.0, as a fraction of the target width.
inline constexpr double WATERMARK_BASE_RATIO = 0.22;
inline const std::array<QString, 5> POSITIONS = {QStringLiteral("center"), QStringLiteral("top"),
                                                 QStringLiteral("bottom"), QStringLiteral("left"),
                                                 QStringLiteral("right")};

// A rectangle in output pixels.
struct PixelBox {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const PixelBox&) const = default;
};

// Odd values are lowered by one: yuv420p needs even sizes.
int _even(int value);
// Real to whole number, exact halves to the even neighbour.
int nearest(double value);
// Division rounded down, also for negative numerators.
int floor_div(int numerator, int denominator);

// The window clamped into the canvas, with even sizes.
PixelBox normalize_viewport(const FrameConfig& frame);
// Width of the watermark in pixels; shared by render and preview.
int watermark_width(int target_w, double scale);
// The entry of POSITIONS that `position` names, compared without regard to case; empty or any
// other text is "bottom". The overlay expressions and watermark_box both place by it, so a mark
// previews where it renders.
QString normalize_position(const QString& position);
// Top-left corner of a wm_w x wm_h watermark inside the target, as ffmpeg places it.
std::pair<int, int> watermark_box(int target_w, int target_h, int wm_w, int wm_h,
                                  const WatermarkConfig& wm);
// The area the watermark is placed in: the whole (even) canvas with a frame, else the video.
PixelBox watermark_anchor(const std::optional<FrameConfig>& frame,
                          const std::optional<WatermarkConfig>& wm, int media_w = 0,
                          int media_h = 0);

bool frame_in_use(const std::optional<FrameConfig>& frame);
bool watermark_in_use(const std::optional<WatermarkConfig>& wm);

// True when the frame and the mark (if any) can be laid as one still picture composed before
// the batch: a frame is in use and the mark is not an animation, which keeps its own looped
// input and overlay.
bool composes_still(const std::optional<FrameConfig>& frame,
                    const std::optional<WatermarkConfig>& wm);
// The graph that composes that still once, from input 0 = the frame picture and 1 = the mark
// picture, into [v] (RGBA, the canvas size), plus with a mark [overlap] (gray, the window's
// size): non-zero where the frame and the mark both partly cover a pixel inside the window, the
// one place where a single overlay of the still does not give the very pixels of the layers
// laid one by one.
QString still_filter(const FrameConfig& frame, const std::optional<WatermarkConfig>& wm);

// The -filter_complex text; its final label is always [v]. With `still` (the composed still of
// frame and mark, when composes_still) the video on its canvas takes one overlay of input 1;
// without, frame and mark are laid one by one from inputs 1 and 2. Throws FilterError.
QString build_filter(const std::optional<FrameConfig>& frame,
                     const std::optional<WatermarkConfig>& wm, const MediaInfo& media,
                     const QString& still = {});

// The complete ffmpeg argument list, program path first. Every file path is made absolute, so
// no name can be read as an option or a protocol. `still` as for build_filter: the one picture
// input instead of the frame and the mark. Throws FilterError.
QStringList build_command(const FFmpegTools& tools, const QString& src, const QString& dst,
                          const std::optional<FrameConfig>& frame,
                          const std::optional<WatermarkConfig>& wm, const MediaInfo& media,
                          const EncodeConfig& encode = {}, bool progress = true,
                          const QString& still = {});

// GIF and WebP pictures are animations (case-insensitive extension).
bool _is_animated(const QString& path);
// "-stream_loop" "-1" for an animation; nothing for a still picture, which is read once.
QStringList _loop_args(const QString& path);
// The reader options that make ffmpeg (and ffprobe) open the picture at `path` as the one file it
// is: ffmpeg's image reader takes a '%' anywhere in the path for a sequence pattern (frame%d.png
// would read frame1.png, mark%03d.png nothing at all). Empty for a path without '%'.
QStringList _picture_format_args(const QString& path);
// The whole input of a frame or watermark picture: loop and reader options, "-i", the path.
QStringList _picture_input(const QString& path);
// The output of one picture at `path`, written as the one file it names: ffmpeg's image writer
// takes a '%' in the path for a sequence pattern as its reader does ("100%d home/a.jpg" would
// become "1001 home/a.jpg"), which "-update 1" turns off. Only the path for a path without '%'.
QStringList _picture_output(const QString& path);
// "[<input>]scale=...[<output>]": the watermark sized for target width `target_w`.
QString _watermark_chain(const WatermarkConfig& wm, const QString& input, int target_w,
                         const QString& output = QStringLiteral("wm"));
// "[<base>][wm]overlay=...[<output>]", converted to yuv420p when `final`.
QString _watermark_overlay(const WatermarkConfig& wm, const QString& base, const QString& output,
                           bool is_final);
// A path as ffmpeg must receive it: absolute, with the platform's separators.
QString _absolute(const QString& path);

}  // namespace cadrilumen
