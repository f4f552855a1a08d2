/*
 * Turns the settings record into JSON and back, and moves it between memory and its file in the
 * configuration folder. A single table pairs each file key with a member of the record, and both
 * directions walk it, so a key has the same meaning when written and when read. Reading starts
 * from the defaults and overwrites a member only when the stored value converts to that member's
 * type. Saving goes either straight to the file on the calling thread or through a worker thread
 * that receives its own copy of the record.
 */
#include "settings/settings.h"

#include <QDir>
#include <QThread>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <variant>

namespace cadrilumen {

namespace {

using Member = std::variant<QString AppSettings::*, int AppSettings::*, double AppSettings::*,
                            bool AppSettings::*, QStringList AppSettings::*>;

// The variant's alternative carries the field's type, which is how the visitors below choose a
// conversion at compile time.
struct Field {
  const char* key;
  Member member;
};

// Table order is the key order in the file, because Json keeps insertion order. The size must
// match the entries: a spare slot would hold a null key, which find_field would compare as text.
// Each name in PRESET_FIELDS must also appear here, since save_preset looks it up with at(), which
// throws on a missing key.
constexpr std::array<Field, 36> FIELDS = {{
    {"input_dir", &AppSettings::input_dir},
    {"output_dir", &AppSettings::output_dir},
    {"template", &AppSettings::template_path},
    {"library_id", &AppSettings::library_id},
    {"library_values", &AppSettings::library_values},
    {"video_x", &AppSettings::video_x},
    {"video_y", &AppSettings::video_y},
    {"video_w", &AppSettings::video_w},
    {"video_h", &AppSettings::video_h},
    {"cut_window", &AppSettings::cut_window},
    {"wm_enabled", &AppSettings::wm_enabled},
    {"wm_kind", &AppSettings::wm_kind},
    {"wm_image", &AppSettings::wm_image},
    {"wm_text", &AppSettings::wm_text},
    {"wm_position", &AppSettings::wm_position},
    {"wm_opacity", &AppSettings::wm_opacity},
    {"wm_scale", &AppSettings::wm_scale},
    {"wm_rotation", &AppSettings::wm_rotation},
    {"wm_over_frame", &AppSettings::wm_over_frame},
    {"wm_manual", &AppSettings::wm_manual},
    {"wm_manual_x", &AppSettings::wm_manual_x},
    {"wm_manual_y", &AppSettings::wm_manual_y},
    {"wm_coords_v", &AppSettings::wm_coords_v},
    {"crf", &AppSettings::crf},
    {"preset", &AppSettings::preset},
    {"workers", &AppSettings::workers},
    {"skip_existing", &AppSettings::skip_existing},
    {"session_folder", &AppSettings::session_folder},
    {"recursive", &AppSettings::recursive},
    {"ffmpeg_dir", &AppSettings::ffmpeg_dir},
    {"live_preview", &AppSettings::live_preview},
    {"encoder", &AppSettings::encoder},
    {"encoders_ok", &AppSettings::encoders_ok},
    {"window_geometry", &AppSettings::window_geometry},
    {"last_preset", &AppSettings::last_preset},
    {"input_files", &AppSettings::input_files},
}};

// The pointer leads into the static table, so it stays valid for the whole run; null marks a key
// that is not a setting.
const Field* find_field(std::string_view key) {
  for (const Field& field : FIELDS) {
    if (key == field.key) {
      return &field;
    }
  }
  return nullptr;
}

// A number as is, a decimal text parsed, true as 1 and false as 0; anything else is absent.
std::optional<double> as_real(const Json& value) {
  if (value.is_number()) {
    return value.get<double>();
  }
  if (value.is_boolean()) {
    return value.get<bool>() ? 1.0 : 0.0;
  }
  if (!value.is_string()) {
    return std::nullopt;
  }
  // Kept in a named variable because `digits` only views its bytes.
  const QByteArray text =
      QString::fromStdString(value.get_ref<const std::string&>()).trimmed().toUtf8();
  std::string_view digits(text.constData(), static_cast<std::size_t>(text.size()));
  // "+5" loses its sign and reads as 5. "+-5" keeps it and is refused by from_chars; stripped, it
  // would pass as -5.
  if (digits.starts_with('+') && !digits.starts_with("+-")) {
    digits.remove_prefix(1);  // from_chars takes a minus sign only
  }
  double result = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
  // The whole text must be consumed: "12px" stops at "p" and "0,5" at the comma, so both are
  // absent rather than 12 and 0. A number too large for double, such as "1e999", sets the error.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return result;
}

// Truncated toward zero; absent when not finite or outside the range of int.
std::optional<int> as_whole(const Json& value) {
  const std::optional<double> real = as_real(value);
  if (!real || !std::isfinite(*real)) {
    return std::nullopt;
  }
  const double truncated = std::trunc(*real);
  // Checked before the cast, which is undefined for a value int cannot hold. Truncating first lets
  // "23.9" become 23 and -0.5 become 0.
  if (truncated < std::numeric_limits<int>::min() || truncated > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(truncated);
}

// Texts are compared with a list of words because truthy counts every non-empty text as true,
// "false" and "0" included. Any text outside the list is false; case and outer spaces do not
// matter.
bool as_boolean(const Json& value) {
  if (value.is_string()) {
    const QString text =
        QString::fromStdString(value.get_ref<const std::string&>()).trimmed().toLower();
    return text == u"1" || text == u"sim" || text == u"yes" || text == u"true";
  }
  return truthy(value);
}

// Null keeps the default; the program writes only texts here.
std::optional<QString> as_text(const Json& value) {
  if (value.is_null()) {
    return std::nullopt;
  }
  return text_form(value);
}

// The texts of a list of texts; anything else, or a list holding something else, is absent.
std::optional<QStringList> as_texts(const Json& value) {
  if (!value.is_array()) {
    return std::nullopt;
  }
  QStringList texts;
  for (const Json& item : value) {
    // One item of another type rejects the whole list, so the field keeps its default instead of a
    // partial list. An empty list does convert.
    if (!item.is_string()) {
      return std::nullopt;
    }
    texts.append(QString::fromStdString(item.get_ref<const std::string&>()));
  }
  return texts;
}

// An absent conversion leaves the target untouched, which is how a default survives a bad value.
template <typename T>
void assign(std::optional<T> converted, T& target) {
  if (converted) {
    target = *std::move(converted);
  }
}

}  // namespace

// An unknown count of 0 falls in the lower branch and gives 2.
int default_workers(int cores) {
  return cores >= 4 ? 4 : 2;
}

int machine_default_workers() {
  // The processors of the process's affinity (a job pinned to 4 of 16 counts 4).
  return default_workers(QThread::idealThreadCount());
}

QString config_dir() {
  const QString appdata = qEnvironmentVariable("APPDATA");
  // An unset variable and an empty one both read as empty here, so either leads to the home
  // folder.
  const QString base =
      appdata.isEmpty() ? QDir(QDir::homePath()).filePath(QStringLiteral(".config")) : appdata;
  return QDir(base).filePath(QStringLiteral("CadriLumen Editor"));
}

QString config_path(const char* name) {
  return QDir(config_dir()).filePath(QString::fromUtf8(name));
}

QString CONFIG_FILE() {
  return config_path(SETTINGS_JSON);
}

QString PRESETS_FILE() {
  return config_path(PRESETS_JSON);
}

Json AppSettings::to_dict() const {
  Json dict = Json::object();
  for (const Field& field : FIELDS) {
    std::visit(
        [&](auto member) {
          const auto& value = this->*member;
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, QString>) {
            dict[field.key] = value.toStdString();
          } else if constexpr (std::is_same_v<T, QStringList>) {
            Json texts = Json::array();
            for (const QString& text : value) {
              texts.push_back(text.toStdString());
            }
            dict[field.key] = std::move(texts);
          } else {
            // Whole numbers, reals and booleans keep their own JSON types.
            dict[field.key] = value;
          }
        },
        field.member);
  }
  return dict;
}

AppSettings AppSettings::from_dict(const Json& data) {
  AppSettings settings;
  if (!data.is_object()) {
    return settings;
  }
  for (const auto& item : data.items()) {
    // Not a structured binding: clang before 16 refuses to capture one in the lambda below.
    const Json& value = item.value();
    const Field* field = find_field(item.key());
    // Unknown keys are skipped here, so they are also gone from the file after the next save.
    if (field == nullptr) {
      continue;
    }
    std::visit(
        [&](auto member) {
          auto& target = settings.*member;
          using T = std::decay_t<decltype(target)>;
          if constexpr (std::is_same_v<T, QString>) {
            assign(as_text(value), target);
          } else if constexpr (std::is_same_v<T, int>) {
            assign(as_whole(value), target);
          } else if constexpr (std::is_same_v<T, QStringList>) {
            assign(as_texts(value), target);
          } else if constexpr (std::is_same_v<T, double>) {
            // "nan" and "inf" parse, but no control can hold them: the default stays.
            const std::optional<double> real = as_real(value);
            assign(real && std::isfinite(*real) ? real : std::nullopt, target);
          } else {
            target = as_boolean(value);
          }
        },
        field->member);
  }
  return settings;
}

AppSettings load() {
  // An absent file becomes a null Json, which from_dict treats as a non-object and answers with
  // the defaults.
  return AppSettings::from_dict(read_json_file(CONFIG_FILE()).value_or(Json()));
}

void save(const AppSettings& settings) {
  replace_file(CONFIG_FILE(), pretty_json(settings.to_dict()));
}

SettingsWriter::~SettingsWriter() {
  worker_.stop(/*finish_waiting=*/true);
}

void SettingsWriter::put(const AppSettings& settings) {
  // Both captures are copies made on the calling thread: later changes to the caller's record do
  // not reach the pending write, and the path is the one in force at this call.
  worker_.submit(
      [settings, file = CONFIG_FILE()] { replace_file(file, pretty_json(settings.to_dict())); });
}

void SettingsWriter::flush() {
  worker_.wait_idle();
}

}  // namespace cadrilumen
