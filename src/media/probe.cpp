#include "media/probe.h"

#include "media/process.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <string>
#include <utility>

namespace cadrilumen {
namespace {

using nlohmann::json;

// ffprobe's error text can be a whole dump; the user sees only its start.
constexpr qsizetype ERROR_DETAIL_LIMIT = 300;

QString file_name(const QString& path) {
  return QFileInfo(path).fileName();
}

// The first `limit` characters, counted as code points so no character is cut in half.
QString cut(const QString& text, qsizetype limit) {
  // `end` counts UTF-16 units while `count` counts characters. With limit 2 and the text "a", a
  // surrogate pair, "b", `end` goes 1, then 3, and the pair stays whole.
  qsizetype end = 0;
  for (qsizetype count = 0; count < limit && end < text.size(); ++count) {
    const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() &&
                      text.at(end + 1).isLowSurrogate();
    end += pair ? 2 : 1;
  }
  return text.left(end);
}

// Returns a shared null value in place of a missing member, so calls can be nested: with no
// "format", the outer lookup of "duration" sees null and gives null again. The reference points
// into `object`, which must outlive it.
const json& member(const json& object, const char* key) {
  static const json missing;
  if (!object.is_object()) {
    return missing;
  }
  const auto found = object.find(key);
  return found == object.end() ? missing : *found;
}

const json* first_stream(const json& streams, const char* type) {
  if (!streams.is_array()) {
    return nullptr;
  }
  for (const json& stream : streams) {
    const json& codec_type = member(stream, "codec_type");
    if (codec_type.is_string() && codec_type.get_ref<const std::string&>() == type) {
      return &stream;
    }
  }
  return nullptr;
}

// A pixel dimension; 0 when missing, null or not a number.
int whole_number(const json& value) {
  if (value.is_number()) {
    // Clamped before the cast, because converting a double outside the range of int is undefined
    // behaviour.
    const double number = std::nearbyint(value.get<double>());
    if (std::isfinite(number)) {
      return static_cast<int>(std::clamp<double>(number, INT_MIN, INT_MAX));
    }
  }
  return 0;
}

// True when the stream is shown turned by a quarter (90 or 270 degrees, either way): by its
// display matrix, or by the "rotate" tag of older files.
bool quarter_turned(const json& video) {
  double degrees = 0.0;
  const json& side_data = member(video, "side_data_list");
  if (side_data.is_array()) {
    for (const json& entry : side_data) {
      const json& rotation = member(entry, "rotation");
      if (rotation.is_number()) {
        degrees = rotation.get<double>();
      }
    }
  }
  if (degrees == 0.0) {
    const json& tag = member(member(video, "tags"), "rotate");
    if (tag.is_string()) {
      degrees = QString::fromStdString(tag.get_ref<const std::string&>()).toDouble();
    }
  }
  const long quarters = std::lround(degrees / 90.0);
  return quarters % 2 != 0;
}

}  // namespace

double _as_float(const json& value) {
  double number = 0.0;
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string()) {
    // QString::toDouble reads the C locale whatever the system locale is.
    bool ok = false;
    // "12.48" gives 12.48; a text such as "N/A" fails to parse and counts as unknown.
    number = QString::fromStdString(value.get_ref<const std::string&>()).toDouble(&ok);
    if (!ok) {
      return 0.0;
    }
  }
  return std::isfinite(number) && number > 0.0 ? number : 0.0;
}

MediaInfo probe(const FFmpegTools& tools, const QString& path, int timeout) {
  const QString name = file_name(path);
  const QString absolute = QFileInfo(path).absoluteFilePath();
  const ProcessResult result = run_process(
      {tools.ffprobe, QStringLiteral("-v"), QStringLiteral("error"),
       QStringLiteral("-show_entries"),
       QStringLiteral("format=duration:stream=codec_type,codec_name,width,height,duration:"
                      "stream_side_data=rotation:stream_tags=rotate"),
       QStringLiteral("-of"), QStringLiteral("json"), absolute},
      std::chrono::seconds(timeout));

  switch (result.outcome) {
    case ProcessResult::Outcome::FailedToStart:
      throw ToolStartError(QStringLiteral("não foi possível iniciar o ffprobe (%1): %2")
                               .arg(tools.ffprobe, result.error));
    case ProcessResult::Outcome::TimedOut:
      throw ProbeError(QStringLiteral("ffprobe travou lendo ") + name);
    case ProcessResult::Outcome::Crashed:
    case ProcessResult::Outcome::Exited:
      if (!result.succeeded()) {
        throw ProbeError(QStringLiteral("ffprobe falhou em %1: %2")
                             .arg(name, cut(result.err_text().trimmed(), ERROR_DETAIL_LIMIT)));
      }
      break;
  }

  const QByteArray output = result.std_out.trimmed();
  const json document =
      output.isEmpty() ? json::object() : json::parse(output.begin(), output.end(), nullptr, false);
  if (document.is_discarded()) {
    throw ProbeError(QStringLiteral("ffprobe devolveu JSON inválido para ") + name);
  }

  const json& streams = member(document, "streams");
  const json* video = first_stream(streams, "video");
  const json* audio = first_stream(streams, "audio");
  if (!video) {
    throw ProbeError(name + QStringLiteral(" não tem stream de vídeo"));
  }

  MediaInfo info;
  info.path = path;
  info.width = whole_number(member(*video, "width"));
  info.height = whole_number(member(*video, "height"));
  // ffmpeg turns the picture of a video filmed upright on a phone (stored sideways with a
  // rotation) as it decodes it, so the size that counts is the displayed one.
  if (quarter_turned(*video)) {
    std::swap(info.width, info.height);
  }
  info.duration = _as_float(member(member(document, "format"), "duration"));
  if (info.duration <= 0.0) {
    info.duration = _as_float(member(*video, "duration"));
  }
  if (audio) {
    const json& codec = member(*audio, "codec_name");
    if (codec.is_string()) {
      info.audio_codec = QString::fromStdString(codec.get_ref<const std::string&>());
    }
  }
  return info;
}

// ffprobe describes a still picture as a video stream, so the same query serves here.
std::pair<int, int> image_size(const FFmpegTools& tools, const QString& path) {
  const MediaInfo info = probe(tools, path);
  if (info.width <= 0 || info.height <= 0) {
    throw ProbeError(QStringLiteral("dimensões inválidas em ") + file_name(path));
  }
  return {info.width, info.height};
}

}  // namespace cadrilumen
