#include "run/run_plan.h"

#include "settings/json_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace cadrilumen {
namespace {

constexpr int FOLDER_NAME_MAX = 80;
const QString FORBIDDEN_IN_NAMES = QStringLiteral("<>:\"/\\|?*");

// `position` when it is one of the menu's position ids, otherwise "bottom".
QString known_position(const QString& position) {
  for (const auto& [label, value] : POSITION_LABELS) {
    if (value == position) {
      return value;
    }
  }
  return QStringLiteral("bottom");
}

// `value` clamped into [low, high]; a NaN, which no control can show, is `fallback`. An infinity
// is taken as the bound it runs to.
double sane(double value, double low, double high, double fallback) {
  return std::isnan(value) ? fallback : std::clamp(value, low, high);
}

}  // namespace

double _two_decimals(double value) {
  if (!std::isfinite(value)) {
    return value;
  }
  // to_chars rounds the exact binary value, so 0.125 is a true half and goes to the even 0.12,
  // while 0.135 (a little above its decimal text) goes to 0.14.
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  if (written.ec != std::errc()) {
    return value;
  }
  double rounded = value;
  std::from_chars(text, written.ptr, rounded);
  return rounded;
}

QString position_value(const QString& label) {
  for (const auto& [menu_label, value] : POSITION_LABELS) {
    if (menu_label == label) {
      return value;
    }
  }
  return QStringLiteral("bottom");
}

QString _safe_folder_name(const QString& text) {
  QString name = text.trimmed();
  for (QChar& character : name) {
    if (FORBIDDEN_IN_NAMES.contains(character)) {
      character = QLatin1Char('-');
    }
  }
  name.truncate(FOLDER_NAME_MAX);
  if (!name.isEmpty() && name.back().isHighSurrogate()) {
    name.chop(1);  // never half of a character cut at the limit
  }
  // Windows refuses a folder name that ends in a dot or a space, also after the cut.
  while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) {
    name.chop(1);
  }
  return name;
}

QString run_folder_suggestion(const QDateTime& now) {
  return now.toString(QStringLiteral("yyyy-MM-dd HH-mm"));
}

QString run_folder_name(const QString& typed, const QDateTime& now) {
  const QString name = _safe_folder_name(typed);
  return name.isEmpty() ? run_folder_suggestion(now) : name;
}

QString speed_preset(const QString& stored) {
  return PRESETS.contains(stored) ? stored : QStringLiteral("fast");
}

void clamp_to_sliders(FrameConfig& frame) {
  frame.w = std::clamp(frame.w, VIDEO_SIZE_MIN, std::max(VIDEO_SIZE_MIN, frame.canvas_w));
  frame.h = std::clamp(frame.h, VIDEO_SIZE_MIN, std::max(VIDEO_SIZE_MIN, frame.canvas_h));
  frame.x = std::clamp(frame.x, 0, std::max(0, frame.canvas_w));
  frame.y = std::clamp(frame.y, 0, std::max(0, frame.canvas_h));
}

FrameConfig frame_config(const AppSettings& settings, const QString& template_path, int canvas_w,
                         int canvas_h) {
  FrameConfig frame;
  frame.template_path = template_path;
  frame.canvas_w = canvas_w;
  frame.canvas_h = canvas_h;
  frame.x = settings.video_x;
  frame.y = settings.video_y;
  frame.w = settings.video_w;
  frame.h = settings.video_h;
  frame.cut_window = settings.cut_window;
  clamp_to_sliders(frame);
  return frame;
}

WatermarkConfig watermark_config(const AppSettings& settings, const QString& image) {
  WatermarkConfig wm;
  wm.enabled = true;
  wm.image = image;
  // The position menu shows an unknown stored position as its first entry.
  wm.position =
      settings.wm_manual ? QStringLiteral("bottom") : known_position(settings.wm_position);
  const AppSettings defaults;
  // The filter writes the opacity with two decimals: rounded here, exact halves to even.
  wm.opacity =
      _two_decimals(sane(settings.wm_opacity, WM_OPACITY_MIN, WM_OPACITY_MAX, defaults.wm_opacity));
  wm.scale = sane(settings.wm_scale, WM_SCALE_MIN, WM_SCALE_MAX, defaults.wm_scale);
  wm.rotation = sane(settings.wm_rotation, WM_ROTATION_MIN, WM_ROTATION_MAX, defaults.wm_rotation);
  wm.manual = settings.wm_manual;
  wm.manual_x = sane(settings.wm_manual_x, 0.0, 1.0, defaults.wm_manual_x);
  wm.manual_y = sane(settings.wm_manual_y, 0.0, 1.0, defaults.wm_manual_y);
  wm.over_frame = settings.wm_over_frame;
  return wm;
}

EncodeConfig encode_config(const AppSettings& settings, const QString& encoder_id) {
  EncodeConfig encode;
  encode.crf = std::clamp(settings.crf, CRF_MIN, CRF_MAX);
  encode.preset = speed_preset(settings.preset);
  encode.encoder = encoder_id;
  return encode;
}

QMap<QString, QString> parse_library_values(const QString& raw) {
  QMap<QString, QString> values;
  const std::string text = raw.trimmed().isEmpty() ? std::string("{}") : raw.toStdString();
  const Json parsed = Json::parse(text, nullptr, false);
  if (!parsed.is_object()) {
    return values;
  }
  for (const auto& [key, value] : parsed.items()) {
    values.insert(QString::fromStdString(key), text_form(value));
  }
  return values;
}

QString dump_library_values(const QMap<QString, QString>& values, const QStringList& field_order) {
  QStringList keys;
  for (const QString& id : field_order) {
    if (values.contains(id)) {
      keys.append(id);
    }
  }
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    if (!keys.contains(it.key())) {
      keys.append(it.key());
    }
  }
  QStringList members;
  for (const QString& key : keys) {
    members.append(QString::fromStdString(Json(key.toStdString()).dump()) + QStringLiteral(": ") +
                   QString::fromStdString(Json(values.value(key).toStdString()).dump()));
  }
  return QLatin1Char('{') + members.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace cadrilumen
