// What the run control turns the user's choices into: the run's sub-folder, the watermark and
// encode records of a render from the remembered settings, and the built-in frame's field
// values as stored in the settings. No window needed, so the command line builds its runs the
// same way.
#pragma once

#include "media/filters.h"
#include "settings/settings.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace cadrilumen {

// Watermark position menu: label → position id, in menu order.
inline const std::vector<std::pair<QString, QString>> POSITION_LABELS = {
    {QStringLiteral("Inferior"), QStringLiteral("bottom")},
    {QStringLiteral("Superior"), QStringLiteral("top")},
    {QStringLiteral("Centro"), QStringLiteral("center")},
    {QStringLiteral("Esquerda"), QStringLiteral("left")},
    {QStringLiteral("Direita"), QStringLiteral("right")},
};
// x264 speed presets offered, fastest first.
inline const QStringList PRESETS = {QStringLiteral("ultrafast"), QStringLiteral("superfast"),
                                    QStringLiteral("veryfast"),  QStringLiteral("faster"),
                                    QStringLiteral("fast"),      QStringLiteral("medium"),
                                    QStringLiteral("slow")};

// Ranges of the window's controls, which the command's options share.
inline constexpr int CRF_MIN = 14;
inline constexpr int CRF_MAX = 32;
inline constexpr double WM_OPACITY_MIN = 0.05;
inline constexpr double WM_OPACITY_MAX = 1.0;
inline constexpr double WM_SCALE_MIN = 0.2;
inline constexpr double WM_SCALE_MAX = 3.0;
inline constexpr double WM_ROTATION_MIN = -45.0;
inline constexpr double WM_ROTATION_MAX = 45.0;
inline constexpr int VIDEO_SIZE_MIN = 40;

// The position id of a menu label; "bottom" for any other label, the manual one included.
QString position_value(const QString& label);

// A typed name made usable as a folder name: trimmed, the characters Windows forbids replaced
// by "-", trailing dots and spaces removed, at most 80 characters. May be empty.
QString _safe_folder_name(const QString& text);
// The run sub-folder offered by default: the local time as "yyyy-MM-dd HH-mm".
QString run_folder_suggestion(const QDateTime& now);
// The sub-folder for a typed name: the cleaned name, or the suggestion when nothing is left.
QString run_folder_name(const QString& typed, const QDateTime& now);

// The speed preset to use for a stored one: itself when offered, otherwise "fast".
QString speed_preset(const QString& stored);

// The video rectangle as the frame sliders hold it on a canvas_w × canvas_h frame: each value
// clamped into its slider's range.
void clamp_to_sliders(FrameConfig& frame);

// The frame of a render: `template_path` on a canvas_w × canvas_h frame, with the settings'
// video rectangle clamped as the sliders clamp it and their cut-window choice.
FrameConfig frame_config(const AppSettings& settings, const QString& template_path, int canvas_w,
                         int canvas_h);
// A real rounded to two decimals, exact halves to the even neighbour (0.125 → 0.12, 0.625 →
// 0.62), as its two-decimal text shows it.
double _two_decimals(double value);

// The watermark of a render from the settings, with `image` the picture to lay over the video
// (the text mark already rendered to a PNG). Values are taken as the watermark card's controls
// hold them: the sliders' values clamped into their ranges (a NaN as the default, an infinity as
// the bound it runs to), the opacity to two decimals, the manual position into the frame, an
// unknown position as "bottom".
WatermarkConfig watermark_config(const AppSettings& settings, const QString& image);
// The encode of a render from the settings, with the encoder already resolved and the quality
// clamped into the quality slider's range.
EncodeConfig encode_config(const AppSettings& settings, const QString& encoder_id);

// The built-in frame's field values from their stored JSON text; anything but a JSON object
// gives no values.
QMap<QString, QString> parse_library_values(const QString& raw);
// The stored JSON text: `field_order` first, then the other keys; ", " and ": " separators on
// one line, characters outside ASCII as themselves.
QString dump_library_values(const QMap<QString, QString>& values, const QStringList& field_order);

}  // namespace cadrilumen
