/*
 * Runs ffmpeg to take JPEG stills out of a video: a single frame, a numbered sequence or a
 * thumbnail. Each function makes the output folder, runs a command that starts with ffmpeg_quiet
 * and turns failure into an empty result. A single picture counts once wrote_file has seen both
 * the exit status and the file. A sequence is judged by the exit status alone and then listed from
 * its folder, so old frames have to go before the run.
 */
#include "media/extract.h"

#include "media/filters.h"
#include "media/process.h"

#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace cadrilumen {

namespace {

const QString FRAME_GLOB = QStringLiteral("f_*.jpg");

// The program comes first, then options that hold for the whole run; callers append the input and
// output. With -y an existing output is replaced without a prompt.
QStringList ffmpeg_quiet(const FFmpegTools& tools) {
  return {tools.ffmpeg, QStringLiteral("-y"), QStringLiteral("-hide_banner"),
          QStringLiteral("-loglevel"), QStringLiteral("error")};
}

bool make_parent(const QString& file) {
  return QDir().mkpath(QFileInfo(file).absolutePath());
}

// True when the run ended by itself with status 0 and left `out` behind as a file.
bool wrote_file(const ProcessResult& result, const QString& out) {
  // Status 0 alone is not enough: a seek past the end of a clip can end without an error and
  // without a picture.
  return result.succeeded() && QFileInfo(out).isFile();
}

// ffmpeg reads every '%' of an image-sequence name as a pattern character, so a folder such
// as "50% off" is written as "50%% off".
QString frame_pattern(const QDir& dir) {
  return QDir::toNativeSeparators(dir.filePath(QStringLiteral("f_")))
             .replace(QLatin1Char('%'), QStringLiteral("%%")) +
         QStringLiteral("%02d.jpg");
}

// Removes the frames of an earlier run; false when one of them is still there afterwards.
bool clear_old_frames(const QDir& dir) {
  // A leftover would be returned as a new frame: after a run of 10, a run of 4 would still list
  // f_05 to f_10.
  for (const QFileInfo& frame : dir.entryInfoList({FRAME_GLOB}, QDir::Files)) {
    if (!QFile::remove(frame.absoluteFilePath()) && frame.exists()) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<QString> extract_first_frame(const FFmpegTools& tools, const QString& video,
                                           const QString& out, double at_seconds,
                                           std::chrono::milliseconds timeout) {
  if (!make_parent(out)) {
    return std::nullopt;
  }
  // -ss stands before -i so that ffmpeg seeks in the input; after it, everything up to that time
  // would be decoded and dropped.
  const QStringList command =
      ffmpeg_quiet(tools) << QStringLiteral("-ss")
                          << QString::number(std::max(0.0, at_seconds), 'f', 2)
                          << QStringLiteral("-i") << paths::native_absolute(video)
                          << QStringLiteral("-frames:v") << QStringLiteral("1")
                          << QStringLiteral("-q:v") << QStringLiteral("3") << _picture_output(out);
  if (!wrote_file(run_process(command, timeout), out)) {
    return std::nullopt;
  }
  return out;
}

QStringList extract_frames(const FFmpegTools& tools, const QString& video, const QString& out_dir,
                           int count, double duration, int width,
                           std::chrono::milliseconds timeout) {
  const QDir dir(paths::absolute(out_dir));
  if (!QDir().mkpath(dir.path()) || !clear_old_frames(dir)) {
    return {};
  }
  count = std::max(2, count);
  // Frames per second as a fraction: 10 frames over 20 s give "10/20.000", one every two seconds.
  // With no known duration, 10 frames at 4 per second cover the first 2.5 s.
  const QString rate = duration > 0 ? QString::number(count) + QLatin1Char('/') +
                                          QString::number(std::max(0.5, duration), 'f', 3)
                                    : QStringLiteral("4");
  // The -2 keeps the proportions and rounds the height to an even number. -frames:v caps the
  // sequence at count.
  const QStringList command =
      ffmpeg_quiet(tools) << QStringLiteral("-threads") << QStringLiteral("1")
                          << QStringLiteral("-an") << QStringLiteral("-i")
                          << paths::native_absolute(video) << QStringLiteral("-vf")
                          << QStringLiteral("fps=%1,scale=%2:-2").arg(rate).arg(width)
                          << QStringLiteral("-frames:v") << QString::number(count)
                          << QStringLiteral("-q:v") << QStringLiteral("5") << frame_pattern(dir);
  if (!run_process(command, timeout).succeeded()) {
    return {};
  }
  QStringList frames;
  // Sorting by name gives the frame order because the numbers are zero-padded to two digits.
  for (const QFileInfo& frame : dir.entryInfoList({FRAME_GLOB}, QDir::Files, QDir::Name)) {
    frames << frame.absoluteFilePath();
  }
  return frames;
}

std::optional<QString> extract_thumb(const FFmpegTools& tools, const QString& video,
                                     const QString& out, int width,
                                     std::chrono::milliseconds timeout) {
  if (!make_parent(out)) {
    return std::nullopt;
  }
  // Both attempts share this command and differ only in the seek.
  const auto command_from = [&](const QString& seek) {
    return ffmpeg_quiet(tools) << QStringLiteral("-ss") << seek << QStringLiteral("-threads")
                               << QStringLiteral("1") << QStringLiteral("-an")
                               << QStringLiteral("-i") << paths::native_absolute(video)
                               << QStringLiteral("-vf") << QStringLiteral("scale=%1:-2").arg(width)
                               << QStringLiteral("-frames:v") << QStringLiteral("1")
                               << QStringLiteral("-q:v") << QStringLiteral("4")
                               << _picture_output(out);
  };
  const ProcessResult first = run_process(command_from(QStringLiteral("1")), timeout);
  if (wrote_file(first, out)) {
    return out;
  }
  // Only a run that ended normally without a picture (a clip shorter than the seek) is retried.
  if (first.outcome != ProcessResult::Outcome::Exited) {
    return std::nullopt;
  }
  // The second attempt gets the full timeout again, so a call can last about twice `timeout`.
  if (!wrote_file(run_process(command_from(QStringLiteral("0")), timeout), out)) {
    return std::nullopt;
  }
  return out;
}

}  // namespace cadrilumen
