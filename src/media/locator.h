// Finding the ffmpeg and ffprobe executables.
#pragma once

#include "media/process.h"
#include "media/user_error.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>

namespace cadrilumen {

struct FFmpegTools {
  QString ffmpeg;   // absolute path of the ffmpeg executable
  QString ffprobe;  // absolute path of the ffprobe executable
  QString version;  // first line of `ffmpeg -version`, or "ffmpeg (versão desconhecida)"

  // "<version> (<ffmpeg path>)"
  QString text() const { return version + QStringLiteral(" (") + ffmpeg + QStringLiteral(")"); }
};

// Thrown when the tools are found nowhere; what() is the UTF-8 message to show the user.
class FFmpegNotFound : public UserError<> {
 public:
  using UserError::UserError;
};

// How long the version probe waits for `ffmpeg -version`.
inline constexpr std::chrono::milliseconds VERSION_PROBE_TIMEOUT{15000};

// The folder of the program: the executable's folder in a packaged install; the top of the source
// tree when the executable lies inside the CMake build tree, so that `bin/` and `assets/` resolve
// there. Needs the application object.
QString _app_dir();
// True when the executable runs from the CMake build tree of a source checkout.
bool _runs_from_source();

// Folders searched after the override folder, in order: `<app_dir>/bin`, and on Windows the WinGet
// packages' `bin` folders below LOCALAPPDATA and the fixed install folders.
QStringList _candidate_dirs(const QString& app_dir, const QProcessEnvironment& env, bool windows);

// First line of `<ffmpeg> -version`, trimmed, or "ffmpeg (versão desconhecida)" when it prints
// nothing, cannot run or outlives `timeout`.
QString _probe_version(const QString& ffmpeg,
                       std::chrono::milliseconds timeout = VERSION_PROBE_TIMEOUT);

// Finds ffmpeg and ffprobe: the override folder (empty = none), then the candidate folders of the
// application folder, then PATH. Throws FFmpegNotFound listing every place searched.
FFmpegTools find_tools(const QString& override_dir = {});

// The search of find_tools with the candidate folders, the PATH folders and the version time-out
// given by the caller.
FFmpegTools _find_tools_in(const QString& override_dir, const QStringList& candidates,
                           const QStringList& path_dirs, std::chrono::milliseconds version_timeout);

}  // namespace cadrilumen
