// Reading a media file's duration, size and audio codec with ffprobe.
#pragma once

#include "media/locator.h"

#include <QString>

#include <optional>

namespace cadrilumen {

struct MediaInfo {
  QString path;
  int width = 0;
  int height = 0;
  double duration = 0.0;  // seconds, never negative; 0 when unknown
  std::optional<QString> audio_codec;

  bool has_audio() const { return audio_codec.has_value(); }
  bool can_copy_audio() const {
    return audio_codec && (*audio_codec == QLatin1String("aac") || *audio_codec == QLatin1String("mp3"));
  }
};

}  // namespace cadrilumen
