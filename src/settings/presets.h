// Named presets: the look of a render (frame, video rectangle, watermark, quality) saved under
// a name in presets.json, in the encoding of settings.json.
#pragma once

#include "settings/settings.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace cadrilumen {

// The fields a preset holds, in their order in the file. Folders and machine-specific choices
// are left out, so applying a preset never moves the user's place or changes the encoder.
inline constexpr std::array<const char*, 22> PRESET_FIELDS = {
    "template",    "library_id",    "library_values", "video_x",     "video_y",
    "video_w",     "video_h",       "cut_window",     "wm_enabled",  "wm_kind",
    "wm_image",    "wm_text",       "wm_position",    "wm_opacity",  "wm_scale",
    "wm_rotation", "wm_over_frame", "wm_manual",      "wm_manual_x", "wm_manual_y",
    "crf",         "preset",
};

// Preset name → preset object, in the file's order; empty when the file is missing or
// malformed. Read anew on every call.
Json load_presets();
// The names ordered by their lower-case forms, code point by code point; equal forms keep the
// file's order.
QStringList preset_names();
// Stores the preset fields of `settings` under the trimmed `name`, replacing a preset of that
// name in its place; a blank name stores nothing. A presets.json that exists but cannot be read
// is first moved aside (presets.json.ilegivel, then -2, ...), never replaced. False when nothing
// was stored: a blank name, or a presets.json that could not be moved aside or written (a
// folder of that name, a full disk), which is then left as it was.
bool save_preset(const QString& name, const AppSettings& settings);
// `settings` with the stored preset's fields laid over it, through the tolerant conversion of
// from_dict; absent when there is no such preset, or it is empty or not an object.
std::optional<AppSettings> apply_preset(const AppSettings& settings, const QString& name);
// Why presets.json exists but cannot be read (a Portuguese phrase), or empty.
QString presets_problem();
// Removes the preset; when there is none of that name the file is not touched.
void delete_preset(const QString& name);
// Replaces presets.json atomically with `presets`; false, the file as it was, on failure.
bool _write_presets(const Json& presets);

}  // namespace cadrilumen
