#include "settings/presets.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <string>
#include <vector>

namespace cadrilumen {

Json load_presets() {
  std::optional<Json> presets = read_json_file(PRESETS_FILE());
  return presets && presets->is_object() ? *std::move(presets) : Json::object();
}

QStringList preset_names() {
  struct Entry {
    QString name;
    QByteArray order;  // UTF-8 of the lower-case form: byte order is code point order
  };
  const Json presets = load_presets();
  std::vector<Entry> entries;
  for (const auto& [name, preset] : presets.items()) {
    const QString text = QString::fromStdString(name);
    entries.push_back({text, text.toLower().toUtf8()});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.order < b.order; });
  QStringList names;
  for (const Entry& entry : entries) {
    names.append(entry.name);
  }
  return names;
}

namespace {

// A presets file that exists but cannot be read (invalid JSON, a hand edit gone wrong, no read
// permission) still holds the user's presets: rewriting it with the one preset being saved would
// lose all the others. It is moved aside, under the first free name of presets.json.ilegivel,
// presets.json.ilegivel-2, ...; false when it stays where it is and must not be replaced.
bool unreadable_presets_kept_aside() {
  const QString path = PRESETS_FILE();
  if (!QFileInfo(path).isFile()) {
    return true;  // nothing, or a FIFO or a folder: no presets of the user's in it
  }
  const std::optional<Json> presets = read_json_file(path);
  if (presets && presets->is_object()) {
    return true;
  }
  for (int n = 1; n < 1000; ++n) {
    const QString aside =
        path + (n == 1 ? QStringLiteral(".ilegivel") : QStringLiteral(".ilegivel-%1").arg(n));
    const QFileInfo taken(aside);
    if (taken.exists() || taken.isSymLink()) {
      continue;
    }
    return QFile::rename(path, aside);
  }
  return false;
}

}  // namespace

bool save_preset(const QString& name, const AppSettings& settings) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) {
    return false;
  }
  const Json all = settings.to_dict();
  Json preset = Json::object();
  for (const char* field : PRESET_FIELDS) {
    preset[field] = all.at(field);
  }
  if (!unreadable_presets_kept_aside()) {
    return false;
  }
  Json presets = load_presets();
  presets[trimmed.toStdString()] = std::move(preset);
  return _write_presets(presets);
}

std::optional<AppSettings> apply_preset(const AppSettings& settings, const QString& name) {
  const Json presets = load_presets();
  const auto found = presets.find(name.toStdString());
  if (found == presets.end() || !found->is_object() || found->empty()) {
    return std::nullopt;
  }
  Json merged = settings.to_dict();
  for (const char* field : PRESET_FIELDS) {
    if (const auto stored = found->find(field); stored != found->end()) {
      merged[field] = *stored;
    }
  }
  return AppSettings::from_dict(merged);
}

QString presets_problem() {
  return json_file_problem(PRESETS_FILE());
}

void delete_preset(const QString& name) {
  Json presets = load_presets();
  if (presets.erase(name.toStdString()) > 0) {
    _write_presets(presets);
  }
}

bool _write_presets(const Json& presets) {
  return replace_file(PRESETS_FILE(), pretty_json(presets));
}

}  // namespace cadrilumen
