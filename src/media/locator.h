// Finding the ffmpeg and ffprobe executables.
#pragma once

#include "media/process.h"

#include <QString>

#include <stdexcept>

namespace cadrilumen {

struct FFmpegTools {
  QString ffmpeg;   // absolute path of the ffmpeg executable
  QString ffprobe;  // absolute path of the ffprobe executable
  QString version;  // first line of `ffmpeg -version`, or "ffmpeg (versão desconhecida)"

  // "<version> (<ffmpeg path>)"
  QString text() const { return version + QStringLiteral(" (") + ffmpeg + QStringLiteral(")"); }
};

// Thrown when the tools are found nowhere; what() is the UTF-8 message to show the user.
class FFmpegNotFound : public std::runtime_error {
public:
  explicit FFmpegNotFound(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

private:
  QString message_;
};

}  // namespace cadrilumen
