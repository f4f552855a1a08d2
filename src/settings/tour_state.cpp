/*
 * Keeps one mark in a file, with no copy in memory: ja_viu() reads it anew each time.
 */
#include "settings/tour_state.h"

#include "settings/json_file.h"
#include "settings/settings.h"

namespace cadrilumen {

QString TOUR_FILE() {
  return config_path(TOUR_JSON);
}

bool ja_viu() {
  const std::optional<Json> data = read_json_file(TOUR_FILE());
  if (!data || !data->is_object()) {
    return false;
  }
  const auto visto = data->find("visto");
  return visto != data->end() && truthy(*visto);
}

// Written in place: a half-written mark fails to parse and counts as not seen.
void marcar_visto() {
  write_file(TOUR_FILE(), R"({"visto": true})");
}

}  // namespace cadrilumen
