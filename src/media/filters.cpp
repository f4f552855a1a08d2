#include "media/filters.h"

#include "media/encoders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cadrilumen {
namespace {

const QString kFilterErrorText =
    QStringLiteral("Nada a fazer: ative a moldura ou a marca d'água antes de renderizar.");

QString num(int value) {
  return QString::number(value);
}

// QString::number() ignores the system locale, so the decimal separator is a point, as ffmpeg
// expects; a comma would split the filter.
QString fixed(double value, int decimals) {
  return QString::number(value, 'f', decimals);
}

// An opacity of 0 still draws the mark at 0.05; leaving it out is decided by watermark_in_use().
double clamped_opacity(const WatermarkConfig& wm) {
  return std::clamp(wm.opacity, 0.05, 1.0);
}

// The ffmpeg x and y expressions of the overlay, for the position normalize_position reads.
std::pair<QString, QString> placement_expressions(const WatermarkConfig& wm) {
  // main_w and main_h are the size of the picture underneath, overlay_w and overlay_h that of the
  // mark after scaling and rotation.
  const QString centred_x = QStringLiteral("(main_w-overlay_w)/2");
  const QString centred_y = QStringLiteral("(main_h-overlay_h)/2");
  // The fractions place the mark's centre, so half its size is subtracted. On a 1080 px wide
  // canvas a 300 px mark at 0.5 starts at 540 - 150 = 390; at 0 it starts at -150 and hangs over
  // the edge.
  if (wm.manual) {
    return {
        QStringLiteral("main_w*%1-overlay_w/2").arg(fixed(std::clamp(wm.manual_x, 0.0, 1.0), 5)),
        QStringLiteral("main_h*%1-overlay_h/2").arg(fixed(std::clamp(wm.manual_y, 0.0, 1.0), 5))};
  }
  const QString position = normalize_position(wm.position);
  if (position == QLatin1String("center")) {
    return {centred_x, centred_y};
  }
  if (position == QLatin1String("top")) {
    return {centred_x, QStringLiteral("main_h*0.08")};
  }
  if (position == QLatin1String("left")) {
    return {QStringLiteral("main_w*0.05"), centred_y};
  }
  if (position == QLatin1String("right")) {
    return {QStringLiteral("main_w-overlay_w-main_w*0.05"), centred_y};
  }
  // What is left is "bottom", which is also what normalize_position() returns for unknown names.
  return {centred_x, QStringLiteral("main_h-overlay_h-main_h*0.08")};
}

// ":shortest=1" for an overlay that a looped animation feeds, so that the overlay ends with the
// video. A still picture is not looped: ffmpeg reads and converts it once, the overlay repeats
// its one frame to the end and the video's end ends the overlay.
QString shortest_option(const QString& picture) {
  return _is_animated(picture) ? QStringLiteral(":shortest=1") : QString();
}

// The template is laid at 0:0 without scaling. is_final adds the conversion to yuv420p and belongs
// to the last overlay of the graph only, so that an intermediate picture is not reduced to that
// format early.
QString frame_overlay(const FrameConfig& frame, const QString& frame_label, const QString& base,
                      const QString& output, bool is_final) {
  return QStringLiteral("[%1][%2]overlay=0:0:format=auto%3%4[%5]")
      .arg(base, frame_label, shortest_option(frame.template_path),
           is_final ? QStringLiteral(",format=yuv420p") : QString(), output);
}

}  // namespace

FilterError::FilterError() : UserError(kFilterErrorText) {}

// Rounds down, for negative values too: 1081 gives 1080 and -3 gives -4. yuv420p halves the colour
// planes in both directions, so the output needs even sides.
int _even(int value) {
  return value % 2 == 0 ? value : value - 1;
}

int nearest(double value) {
  const double lower = std::floor(value);
  const double rest = value - lower;
  double result = lower;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(lower, 2.0) != 0.0)) {
    result = lower + 1.0;
  }
  return static_cast<int>(result);
}

// C++ division truncates toward zero, so an inexact negative quotient is lowered by one: -7 / 2
// gives -4, not -3. The denominator must not be 0.
int floor_div(int numerator, int denominator) {
  const int quotient = numerator / denominator;
  const bool inexact = quotient * denominator != numerator;
  return inexact && ((numerator < 0) != (denominator < 0)) ? quotient - 1 : quotient;
}

// Fits the video window into the evened canvas with sides of at least 2 px. On a 1081 x 1921
// canvas (evened to 1080 x 1920), x = 1079 moves to 1078 and leaves a width of 2. Only the size is
// made even; x and y may stay odd.
PixelBox normalize_viewport(const FrameConfig& frame) {
  const int cw = _even(std::max(2, frame.canvas_w));
  const int ch = _even(std::max(2, frame.canvas_h));
  // Stopping 2 px before the edge leaves room for the smallest width. cw is at least 2, so the
  // upper bound cannot fall below 0, which std::clamp requires.
  const int x = std::clamp(frame.x, 0, cw - 2);
  const int y = std::clamp(frame.y, 0, ch - 2);
  const int w = _even(std::max(2, std::min(frame.w, cw - x)));
  const int h = _even(std::max(2, std::min(frame.h, ch - y)));
  return {x, y, w, h};
}

// Matching ignores case and returns the spelling in POSITIONS, so callers can compare with
// lower-case literals.
QString normalize_position(const QString& position) {
  const QString name = position.toLower();
  for (const QString& known : POSITIONS) {
    if (name == known) {
      return known;
    }
  }
  return QStringLiteral("bottom");
}

// The width before rotation. A tiny or negative scale counts as 0.05, and the result never drops
// below 8 px, so the scale filter always gets a usable width.
int watermark_width(int target_w, double scale) {
  return std::max(
      8, nearest(static_cast<double>(target_w) * WATERMARK_BASE_RATIO * std::max(0.05, scale)));
}

// Returns the offset of the mark's top-left corner, not a rectangle. wm_w and wm_h have to be the
// size after rotation, since overlay_w and overlay_h are too. A 300 x 100 mark at the bottom of
// 1080 x 1920 gets x = 390 and y = 1920 - 100 - 153.6 = 1666.4, cut to 1666.
std::pair<int, int> watermark_box(int target_w, int target_h, int wm_w, int wm_h,
                                  const WatermarkConfig& wm) {
  // The overlay's x and y expressions (placement_expressions) are evaluated as reals and
  // truncated toward zero; the same arithmetic here puts the mark on the render's very pixel.
  const double tw = target_w;
  const double th = target_h;
  // The difference from floor shows for marks past the left or top edge: -12.5 becomes -12, where
  // floor would give -13.
  const auto at = [](double value) { return static_cast<int>(std::trunc(value)); };
  if (wm.manual) {
    // The fractions as the expressions write them, five decimals.
    const double mx = fixed(std::clamp(wm.manual_x, 0.0, 1.0), 5).toDouble();
    const double my = fixed(std::clamp(wm.manual_y, 0.0, 1.0), 5).toDouble();
    return {at(tw * mx - wm_w / 2.0), at(th * my - wm_h / 2.0)};
  }
  const int centred_x = at((tw - wm_w) / 2.0);
  const int centred_y = at((th - wm_h) / 2.0);
  const QString position = normalize_position(wm.position);
  if (position == QLatin1String("center")) {
    return {centred_x, centred_y};
  }
  if (position == QLatin1String("top")) {
    return {centred_x, at(th * 0.08)};
  }
  if (position == QLatin1String("left")) {
    return {at(tw * 0.05), centred_y};
  }
  if (position == QLatin1String("right")) {
    return {at(tw - wm_w - tw * 0.05), centred_y};
  }
  return {centred_x, at(th - wm_h - th * 0.08)};
}

// With a frame the mark is placed on the whole canvas, not in the video window. The evened size is
// the one build_filter() pads to and passes on as the watermark's target width.
PixelBox watermark_anchor(const std::optional<FrameConfig>& frame,
                          const std::optional<WatermarkConfig>& /*wm*/, int media_w, int media_h) {
  if (frame_in_use(frame)) {
    return {0, 0, _even(frame->canvas_w), _even(frame->canvas_h)};
  }
  return {0, 0, media_w, media_h};
}

// When this is true the optional holds a value and the callers dereference it without another
// check.
bool frame_in_use(const std::optional<FrameConfig>& frame) {
  return frame && frame->enabled;
}

// Also guarantees that wm->image holds a non-empty path, which build_command() dereferences.
// Whether the file exists is not checked here.
bool watermark_in_use(const std::optional<WatermarkConfig>& wm) {
  return wm && wm->enabled && wm->image && !wm->image->isEmpty();
}

QString _watermark_chain(const WatermarkConfig& wm, const QString& input, int target_w,
                         const QString& output) {
  QString chain =
      QStringLiteral("[%1]scale=%2:-1,format=rgba,colorchannelmixer=aa=%3")
          .arg(input, num(watermark_width(target_w, wm.scale)), fixed(clamped_opacity(wm), 2));
  if (std::abs(wm.rotation) > 0.01) {
    // rotw()/roth() take the angle: the canvas grows to the rotated mark's bounding box.
    const QString radians = fixed(wm.rotation * std::numbers::pi / 180.0, 6);
    chain += QStringLiteral(",rotate=%1:c=none:ow=rotw(%1):oh=roth(%1)").arg(radians);
  }
  return chain + QLatin1Char('[') + output + QLatin1Char(']');
}

// Reads the [wm] label that _watermark_chain() writes, so both have to be in the same graph.
QString _watermark_overlay(const WatermarkConfig& wm, const QString& base, const QString& output,
                           bool is_final) {
  const auto [x, y] = placement_expressions(wm);
  return QStringLiteral("[%1][wm]overlay=x=%2:y=%3:format=auto%4%5[%6]")
      .arg(base, x, y, shortest_option(wm.image.value_or(QString())),
           is_final ? QStringLiteral(",format=yuv420p") : QString(), output);
}

namespace {

// "[0:v]scale=...,pad=...[base]": the video fitted by cover into the window of the canvas.
QString video_on_canvas(const FrameConfig& frame) {
  const PixelBox view = normalize_viewport(frame);
  return QStringLiteral(
             "[0:v]scale=%1:%2:force_original_aspect_ratio=increase,crop=%1:%2,setsar=1,"
             "pad=%3:%4:%5:%6:black[base]")
      .arg(num(view.w), num(view.h), num(_even(frame.canvas_w)), num(_even(frame.canvas_h)),
           num(view.x), num(view.y));
}

// The frame picture `frame_input` as it is laid: with its window cleared when cut_window asks.
// Returns the label to overlay, adding the clearing to `parts`.
QString frame_layer(const FrameConfig& frame, const QString& frame_input, const QString& output,
                    QStringList& parts) {
  if (!frame.cut_window) {
    return frame_input;
  }
  const PixelBox view = normalize_viewport(frame);
  // yuva444p rather than rgba: ffmpeg 5.1's drawbox with replace=1 crashes on RGB formats.
  // The overlay converts the frame to RGBA anyway, so the picture is the same.
  parts << QStringLiteral(
               "[%1]format=yuva444p,drawbox=x=%2:y=%3:w=%4:h=%5:color=black@0.0:t=fill:"
               "replace=1[%6]")
               .arg(frame_input, num(view.x), num(view.y), num(view.w), num(view.h), output);
  return output;
}

// The frame and the mark (when in use) laid over `base` in their order, ending in [v], then
// converted to yuv420p when `to_yuv`.
QStringList frame_and_mark(const FrameConfig& frame, const std::optional<WatermarkConfig>& wm,
                           const QString& base, const QString& frame_input,
                           const QString& mark_input, bool to_yuv) {
  QStringList parts;
  const QString frame_label = frame_layer(frame, frame_input, QStringLiteral("frm"), parts);
  if (!watermark_in_use(wm)) {
    parts << frame_overlay(frame, frame_label, base, QStringLiteral("v"), to_yuv);
    return parts;
  }
  parts << _watermark_chain(*wm, mark_input, _even(frame.canvas_w));
  if (wm->over_frame) {
    parts << frame_overlay(frame, frame_label, base, QStringLiteral("framed"), false)
          << _watermark_overlay(*wm, QStringLiteral("framed"), QStringLiteral("v"), to_yuv);
  } else {
    parts << _watermark_overlay(*wm, base, QStringLiteral("marked"), false)
          << frame_overlay(frame, frame_label, QStringLiteral("marked"), QStringLiteral("v"),
                           to_yuv);
  }
  return parts;
}

}  // namespace

bool composes_still(const std::optional<FrameConfig>& frame,
                    const std::optional<WatermarkConfig>& wm) {
  return frame_in_use(frame) && !(watermark_in_use(wm) && _is_animated(*wm->image));
}

QString still_filter(const FrameConfig& frame, const std::optional<WatermarkConfig>& wm) {
  const PixelBox view = normalize_viewport(frame);
  const QString canvas =
      QStringLiteral("%1x%2").arg(_even(frame.canvas_w)).arg(_even(frame.canvas_h));
  // The canvas is what the layers fall on in a render: outside the window the pad's opaque
  // black, inside it nothing, so that the video shows through what the layers leave open.
  QStringList parts{
      QStringLiteral("color=c=black@0.0:s=%1x%2:d=1,format=rgba,pad=%3:%4:%5:%6:color=black[base]")
          .arg(num(view.w), num(view.h), num(_even(frame.canvas_w)), num(_even(frame.canvas_h)),
               num(view.x), num(view.y))};
  parts << frame_and_mark(frame, wm, QStringLiteral("base"), QStringLiteral("0:v"),
                          QStringLiteral("1:v"), false);
  // [overlap]: inside the window, every pixel that both the frame and the mark cover in part.
  // There one overlay of the still rounds differently from the two overlays it replaces.
  const auto alpha_of = [&canvas](const QString& layer, const QString& placement,
                                  const QString& output) {
    return QStringLiteral(
               "color=c=black@0.0:s=%1:d=1,format=rgba[%3_canvas];[%3_canvas][%2]"
               "overlay=%4:format=auto,alphaextract[%3]")
        .arg(canvas, layer, output, placement);
  };
  if (!watermark_in_use(wm)) {
    return parts.join(QLatin1Char(';'));
  }
  QStringList check;
  const QString frame_label =
      frame_layer(frame, QStringLiteral("0:v"), QStringLiteral("frm_a"), check);
  const auto [x, y] = placement_expressions(*wm);
  check << _watermark_chain(*wm, QStringLiteral("1:v"), _even(frame.canvas_w),
                            QStringLiteral("wm_a"))
        << alpha_of(frame_label, QStringLiteral("0:0"), QStringLiteral("frame_a"))
        << alpha_of(QStringLiteral("wm_a"), QStringLiteral("x=%1:y=%2").arg(x, y),
                    QStringLiteral("mark_a"))
        << QStringLiteral(
               "[frame_a][mark_a]blend=all_expr='gt(A,0)*lt(A,255)*gt(B,0)*lt(B,255)*"
               "255',crop=%1:%2:%3:%4[overlap]")
               .arg(num(view.w), num(view.h), num(view.x), num(view.y));
  return (parts << check).join(QLatin1Char(';'));
}

QString build_filter(const std::optional<FrameConfig>& frame,
                     const std::optional<WatermarkConfig>& wm, const MediaInfo& media,
                     const QString& still) {
  const bool with_frame = frame_in_use(frame);
  const bool with_watermark = watermark_in_use(wm);
  if (!with_frame && !with_watermark) {
    throw FilterError();
  }
  QStringList parts;
  if (!with_frame) {
    parts << _watermark_chain(*wm, QStringLiteral("1:v"), media.width)
          << QStringLiteral("[0:v]setsar=1[base]")
          << _watermark_overlay(*wm, QStringLiteral("base"), QStringLiteral("v"), true);
    return parts.join(QLatin1Char(';'));
  }
  parts << video_on_canvas(*frame);
  if (!still.isEmpty() && composes_still(frame, wm)) {
    parts << QStringLiteral("[base][1:v]overlay=0:0:format=auto,format=yuv420p[v]");
    return parts.join(QLatin1Char(';'));
  }
  parts << frame_and_mark(*frame, wm, QStringLiteral("base"), QStringLiteral("1:v"),
                          QStringLiteral("2:v"), true);
  return parts.join(QLatin1Char(';'));
}

// Goes by the suffix alone, so a WebP with a single picture counts as animated too. _loop_args()
// and shortest_option() both rely on this answer: an input looped without shortest=1 would never
// end the overlay.
bool _is_animated(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == QLatin1String("gif") || suffix == QLatin1String("webp");
}

QStringList _loop_args(const QString& path) {
  if (_is_animated(path)) {
    return {QStringLiteral("-stream_loop"), QStringLiteral("-1")};
  }
  return {};
}

// Looks at the whole absolute path, since a folder such as "50% off" is enough to be read as a
// pattern. Without a '%' ffmpeg chooses the reader itself.
QStringList _picture_format_args(const QString& path) {
  if (!_absolute(path).contains(QLatin1Char('%'))) {
    return {};
  }
  // With the reader named outright nothing takes the name for a pattern. The GIF reader keeps the
  // animation (the image reader would give its first picture only); every other picture goes
  // through the image reader with patterns off, which takes the name as it is.
  if (QFileInfo(path).suffix().compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0) {
    return {QStringLiteral("-f"), QStringLiteral("gif")};
  }
  return {QStringLiteral("-f"), QStringLiteral("image2"), QStringLiteral("-pattern_type"),
          QStringLiteral("none")};
}

// ffmpeg applies these options to the next -i, so they have to come before it.
QStringList _picture_input(const QString& path) {
  return _loop_args(path) << _picture_format_args(path) << QStringLiteral("-i") << _absolute(path);
}

QStringList _picture_output(const QString& path) {
  const QString absolute = _absolute(path);
  if (!absolute.contains(QLatin1Char('%'))) {
    return {absolute};
  }
  return {QStringLiteral("-update"), QStringLiteral("1"), absolute};
}

QString _absolute(const QString& path) {
  return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QStringList build_command(const FFmpegTools& tools, const QString& src, const QString& dst,
                          const std::optional<FrameConfig>& frame,
                          const std::optional<WatermarkConfig>& wm, const MediaInfo& media,
                          const EncodeConfig& encode, bool progress, const QString& still) {
  const QString filter = build_filter(frame, wm, media, still);
  const bool one_still = !still.isEmpty() && composes_still(frame, wm);
  QStringList args{tools.ffmpeg,
                   QStringLiteral("-y"),
                   QStringLiteral("-hide_banner"),
                   QStringLiteral("-loglevel"),
                   QStringLiteral("error"),
                   QStringLiteral("-nostats")};
  if (progress) {
    args << QStringLiteral("-progress") << QStringLiteral("pipe:1");
  }
  args << QStringLiteral("-i") << _absolute(src);
  if (one_still) {
    args << _picture_input(still);
  } else {
    if (frame_in_use(frame)) {
      args << _picture_input(frame->template_path);
    }
    if (watermark_in_use(wm)) {
      args << _picture_input(*wm->image);
    }
  }
  if (encode.filter_threads > 0) {
    args << QStringLiteral("-filter_complex_threads") << num(encode.filter_threads);
  }
  args << QStringLiteral("-filter_complex") << filter << QStringLiteral("-map")
       << QStringLiteral("[v]") << QStringLiteral("-map") << QStringLiteral("0:a?")
       << encoders::get(encode.encoder).args(encode.crf, encode.preset)
       << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
  if (media.can_copy_audio()) {
    args << QStringLiteral("-c:a") << QStringLiteral("copy");
  } else if (media.has_audio()) {
    args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
         << encode.audio_bitrate << QStringLiteral("-ar") << QStringLiteral("48000");
  }
  args << QStringLiteral("-shortest") << QStringLiteral("-movflags") << QStringLiteral("+faststart")
       << encode.extra_args << _absolute(dst);
  return args;
}

}  // namespace cadrilumen
