// Reading a media file's duration, size and audio codec with ffprobe.
#pragma once

#include "media/locator.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>

namespace cadrilumen {

struct MediaInfo {
  QString path;
  // The displayed size: a video stored sideways with a quarter-turn rotation (a phone's) has
  // its width and height swapped, as ffmpeg turns its picture when decoding.
  int width = 0;
  int height = 0;
  double duration = 0.0;  // seconds, never negative; 0 when unknown
  std::optional<QString> audio_codec;

  bool has_audio() const { return audio_codec.has_value(); }
  bool can_copy_audio() const {
    return audio_codec &&
           (*audio_codec == QLatin1String("aac") || *audio_codec == QLatin1String("mp3"));
  }
};

// Thrown for every problem ffprobe reports; what() is the UTF-8 message for the user, which
// names the file by its file name.
class ProbeError : public UserError<> {
 public:
  using UserError::UserError;
};

// Thrown when the ffprobe executable cannot be started at all (distinct from ProbeError).
class ToolStartError : public UserError<> {
 public:
  using UserError::UserError;
};

// A render's wait for ffprobe, in whole seconds.
inline constexpr int DEFAULT_PROBE_TIMEOUT_S = 60;

// Runs ffprobe on `path` (timeout in whole seconds). Throws ProbeError for everything ffprobe
// reports and ToolStartError when ffprobe cannot be started.
MediaInfo probe(const FFmpegTools& tools, const QString& path,
                int timeout = DEFAULT_PROBE_TIMEOUT_S);
// (width, height) of a picture; throws ProbeError "dimensões inválidas em <file name>".
std::pair<int, int> image_size(const FFmpegTools& tools, const QString& path);

// A duration as ffprobe writes it (a JSON string holding a decimal, or a JSON number) in
// seconds; anything missing, null, not a number, negative or infinite gives 0.0.
double _as_float(const nlohmann::json& value);

}  // namespace cadrilumen
