// The configuration folder and the remembered settings, stored in settings.json.
#pragma once

#include "core/latest_worker.h"
#include "settings/json_file.h"

#include <QString>
#include <QStringList>

namespace cadrilumen {

// Files and sub-folders kept in the configuration folder.
inline constexpr char SETTINGS_JSON[] = "settings.json";
inline constexpr char PRESETS_JSON[] = "presets.json";
inline constexpr char ADIADO_JSON[] = "update-adiado.json";
inline constexpr char TOUR_JSON[] = "tour.json";
inline constexpr char LIBTHUMBS_DIR[] = "libthumbs";
inline constexpr char THUMBS_DIR[] = "thumbs";
inline constexpr char REF_DIR[] = "ref";
inline constexpr char CLIPS_DIR[] = "clips";

// "CadriLumen Editor" under %APPDATA% when that is set and not empty, else under ~/.config.
// Only computed, never created: writers create it.
QString config_dir();
// `name` inside the configuration folder.
QString config_path(const char* name);
// The settings and presets files. Computed on every call from the environment, which the
// program never changes, so tests can move the folder.
QString CONFIG_FILE();
QString PRESETS_FILE();

// The renders at once that give the most videos per minute on `cores` processors (0 when not
// known): from 4 cores on, four renders fill the cores that the decoder, the filter graph and
// the encoder's serial parts of two leave idle; below, two (the earlier default) already keep
// them busy.
int default_workers(int cores);
// default_workers of the processors this process may run on.
int machine_default_workers();

// Every remembered value with its default; the field order is the key order of the file. A
// stored value always wins over a default, so only a file without one follows the machine.
struct AppSettings {
  QString input_dir;
  QString output_dir;
  QString template_path;  // key "template"
  QString library_id;
  QString library_values = QStringLiteral("{}");
  int video_x = 90;
  int video_y = 340;
  int video_w = 900;
  int video_h = 1240;
  bool cut_window = false;
  bool wm_enabled = false;
  QString wm_kind = QStringLiteral("image");
  QString wm_image;
  QString wm_text;
  QString wm_position = QStringLiteral("bottom");
  double wm_opacity = 0.6;
  double wm_scale = 1.0;
  double wm_rotation = 0.0;
  bool wm_over_frame = false;
  bool wm_manual = false;
  double wm_manual_x = 0.5;
  double wm_manual_y = 0.92;
  int wm_coords_v = 1;
  int crf = 23;
  QString preset = QStringLiteral("fast");
  int workers = machine_default_workers();
  bool skip_existing = true;
  bool session_folder = true;
  bool recursive = true;
  QString ffmpeg_dir;
  bool live_preview = true;
  QString encoder = QStringLiteral("auto");
  QString encoders_ok;
  // The window's size, position and maximised state (QWidget::saveGeometry in base64), and the
  // preset last loaded; empty when none. Older files lack both keys and load as before.
  QString window_geometry;
  QString last_preset;
  // The videos loaded when they were picked or dropped rather than a folder (input_dir is then
  // their root); empty for a folder.
  QStringList input_files;

  // All 36 fields by their file key, in field order.
  Json to_dict() const;
  // The defaults overwritten by every key of `data` that names a field and whose value converts
  // to the field's type; other keys and unconvertible values are ignored. A non-object counts
  // as empty.
  static AppSettings from_dict(const Json& data);

  bool operator==(const AppSettings&) const = default;
};

// The stored settings; the defaults when the file is missing, unreadable or malformed.
AppSettings load();
// Replaces settings.json atomically with the whole record. Failures are swallowed and leave the
// previous file as it was.
void save(const AppSettings& settings);

// Saves settings on a thread of its own, so whoever changes them never waits for the disk.
// Each put() hands over the whole record for the configuration folder of that moment; one put
// while an earlier record is being written replaces any not yet started, so the file always
// ends with the newest. The thread starts at the first put and ends with the writer.
class SettingsWriter {
 public:
  SettingsWriter() = default;
  // Writes what is still waiting, then ends the thread.
  ~SettingsWriter();
  SettingsWriter(const SettingsWriter&) = delete;
  SettingsWriter& operator=(const SettingsWriter&) = delete;

  void put(const AppSettings& settings);
  // Returns once the newest record handed over is on disk (or its write failed).
  void flush();

 private:
  LatestWorker worker_;
};

}  // namespace cadrilumen
