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

QString fixed(double value, int decimals) {
  return QString::number(value, 'f', decimals);
}

double clamped_opacity(const WatermarkConfig& wm) {
  return std::clamp(wm.opacity, 0.05, 1.0);
}

// The ffmpeg x and y expressions of the overlay, for the position normalize_position reads.
std::pair<QString, QString> placement_expressions(const WatermarkConfig& wm) {
  const QString centred_x = QStringLiteral("(main_w-overlay_w)/2");
  const QString centred_y = QStringLiteral("(main_h-overlay_h)/2");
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
  return {centred_x, QStringLiteral("main_h-overlay_h-main_h*0.08")};
}

// ":shortest=1" for an overlay that a looped animation feeds, so that the overlay ends with the
// video. A still picture is not looped: ffmpeg reads and converts it once, the overlay repeats
// its one frame to the end and the video's end ends the overlay.
QString shortest_option(const QString& picture) {
  return _is_animated(picture) ? QStringLiteral(":shortest=1") : QString();
}

QString frame_overlay(const FrameConfig& frame, const QString& frame_label, const QString& base,
                      const QString& output, bool is_final) {
  return QStringLiteral("[%1][%2]overlay=0:0:format=auto%3%4[%5]")
      .arg(base, frame_label, shortest_option(frame.template_path),
           is_final ? QStringLiteral(",format=yuv420p") : QString(), output);
}

}  // namespace

FilterError::FilterError() : UserError(kFilterErrorText) {}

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

int floor_div(int numerator, int denominator) {
  const int quotient = numerator / denominator;
  const bool inexact = quotient * denominator != numerator;
  return inexact && ((numerator < 0) != (denominator < 0)) ? quotient - 1 : quotient;
}

PixelBox normalize_viewport(const FrameConfig& frame) {
  const int cw = _even(std::max(2, frame.canvas_w));
  const int ch = _even(std::max(2, frame.canvas_h));
  const int x = std::clamp(frame.x, 0, cw - 2);
  const int y = std::clamp(frame.y, 0, ch - 2);
  const int w = _even(std::max(2, std::min(frame.w, cw - x)));
  const int h = _even(std::max(2, std::min(frame.h, ch - y)));
  return {x, y, w, h};
}

QString normalize_position(const QString& position) {
  const QString name = position.toLower();
  for (const QString& known : POSITIONS) {
    if (name == known) {
      return known;
    }
  }
  return QStringLiteral("bottom");
}

int watermark_width(int target_w, double scale) {
  return std::max(
      8, nearest(static_cast<double>(target_w) * WATERMARK_BASE_RATIO * std::max(0.05, scale)));
}

std::pair<int, int> watermark_box(int target_w, int target_h, int wm_w, int wm_h,
                                  const WatermarkConfig& wm) {
  // The overlay's x and y expressions (placement_expressions) are evaluated as reals and
  // truncated toward zero; the same arithmetic here puts the mark on the render's very pixel.
  const double tw = target_w;
  const double th = target_h;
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

PixelBox watermark_anchor(const std::optional<FrameConfig>& frame,
                          const std::optional<WatermarkConfig>& /*wm*/, int media_w, int media_h) {
  if (frame_in_use(frame)) {
    return {0, 0, _even(frame->canvas_w), _even(frame->canvas_h)};
  }
  return {0, 0, media_w, media_h};
}

bool frame_in_use(const std::optional<FrameConfig>& frame) {
  return frame && frame->enabled;
}

bool watermark_in_use(const std::optional<WatermarkConfig>& wm) {
  return wm && wm->enabled && wm->image && !wm->image->isEmpty();
}

QString _watermark_chain(const WatermarkConfig& wm, const QString& input, int target_w) {
  QString chain =
      QStringLiteral("[%1]scale=%2:-1,format=rgba,colorchannelmixer=aa=%3")
          .arg(input, num(watermark_width(target_w, wm.scale)), fixed(clamped_opacity(wm), 2));
  if (std::abs(wm.rotation) > 0.01) {
    // rotw()/roth() take the angle: the canvas grows to the rotated mark's bounding box.
    const QString radians = fixed(wm.rotation * std::numbers::pi / 180.0, 6);
    chain += QStringLiteral(",rotate=%1:c=none:ow=rotw(%1):oh=roth(%1)").arg(radians);
  }
  return chain + QStringLiteral("[wm]");
}

QString _watermark_overlay(const WatermarkConfig& wm, const QString& base, const QString& output,
                           bool is_final) {
  const auto [x, y] = placement_expressions(wm);
  return QStringLiteral("[%1][wm]overlay=x=%2:y=%3:format=auto%4%5[%6]")
      .arg(base, x, y, shortest_option(wm.image.value_or(QString())),
           is_final ? QStringLiteral(",format=yuv420p") : QString(), output);
}

QString build_filter(const std::optional<FrameConfig>& frame,
                     const std::optional<WatermarkConfig>& wm, const MediaInfo& media) {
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
  const PixelBox view = normalize_viewport(*frame);
  const int cw = _even(frame->canvas_w);
  const int ch = _even(frame->canvas_h);
  parts << QStringLiteral(
               "[0:v]scale=%1:%2:force_original_aspect_ratio=increase,crop=%1:%2,setsar=1,"
               "pad=%3:%4:%5:%6:black[base]")
               .arg(num(view.w), num(view.h), num(cw), num(ch), num(view.x), num(view.y));
  QString frame_label = QStringLiteral("1:v");
  if (frame->cut_window) {
    // yuva444p rather than rgba: ffmpeg 5.1's drawbox with replace=1 crashes on RGB formats.
    // The overlay converts the frame to YUV anyway, so the picture is the same.
    parts << QStringLiteral(
                 "[1:v]format=yuva444p,drawbox=x=%1:y=%2:w=%3:h=%4:color=black@0.0:t=fill:"
                 "replace=1[frm]")
                 .arg(num(view.x), num(view.y), num(view.w), num(view.h));
    frame_label = QStringLiteral("frm");
  }
  if (!with_watermark) {
    parts << frame_overlay(*frame, frame_label, QStringLiteral("base"), QStringLiteral("v"), true);
    return parts.join(QLatin1Char(';'));
  }
  parts << _watermark_chain(*wm, QStringLiteral("2:v"), cw);
  if (wm->over_frame) {
    parts << frame_overlay(*frame, frame_label, QStringLiteral("base"), QStringLiteral("framed"),
                           false)
          << _watermark_overlay(*wm, QStringLiteral("framed"), QStringLiteral("v"), true);
  } else {
    parts << _watermark_overlay(*wm, QStringLiteral("base"), QStringLiteral("marked"), false)
          << frame_overlay(*frame, frame_label, QStringLiteral("marked"), QStringLiteral("v"),
                           true);
  }
  return parts.join(QLatin1Char(';'));
}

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
                          const EncodeConfig& encode, bool progress) {
  const QString filter = build_filter(frame, wm, media);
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
  if (frame_in_use(frame)) {
    args << _picture_input(frame->template_path);
  }
  if (watermark_in_use(wm)) {
    args << _picture_input(*wm->image);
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
