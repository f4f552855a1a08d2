/*
 * Merges the frame and the optional mark into one PNG through ffmpeg and remembers the outcome for
 * the life of the process. A request first builds the filter graph and a cheap key from path, size
 * and modification time; only when memory has no usable answer are the pictures read and hashed
 * into a file name. ffmpeg then runs only if no file of that name exists yet. One mutex covers the
 * lookup, the hashing and the composing.
 */
#include "media/still.h"

#include "core/paths.h"
#include "media/process.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace cadrilumen {
namespace {

using namespace std::chrono_literals;

constexpr auto kComposeTimeout = 60s;
// Hex digits of the digest kept in the still's name.
constexpr qsizetype kDigestChars = 16;

// The pictures a still is composed from: the frame, then the mark when in use.
QStringList layer_pictures(const FrameConfig& frame, const std::optional<WatermarkConfig>& wm) {
  // The order matters: compose passes the pictures in this order, so the frame is ffmpeg input 0
  // and the mark input 1.
  QStringList pictures{paths::native_absolute(frame.template_path)};
  if (watermark_in_use(wm)) {
    pictures << paths::native_absolute(*wm->image);
  }
  return pictures;
}

// What identifies the pictures without reading them, for this process's memory of its stills.
QString quick_key(const FFmpegTools& tools, const QString& graph, const QStringList& pictures) {
  QString key = tools.ffmpeg + QLatin1Char('\n') + graph;
  for (const QString& picture : pictures) {
    const QFileInfo info(picture);
    // A picture replaced under the same path normally changes size or time, which gives a new key
    // and a fresh look at its bytes.
    key += QStringLiteral("\n%1 %2 %3")
               .arg(picture)
               .arg(info.size())
               .arg(info.lastModified().toMSecsSinceEpoch());
  }
  return key;
}

// The still's file name for these layers; empty when a picture cannot be read.
QString still_path(const FFmpegTools& tools, const QString& graph, const QStringList& pictures) {
  QCryptographicHash hash(QCryptographicHash::Sha1);
  // The zero bytes keep the parts apart: without them "ab" + "c" and "a" + "bc" would give the
  // same digest.
  hash.addData(tools.ffmpeg.toUtf8() + '\0' + graph.toUtf8() + '\0');
  for (const QString& picture : pictures) {
    QFile file(picture);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
      return {};
    }
    hash.addData(QByteArrayView("\0", 1));
  }
  const QString digest = QString::fromLatin1(hash.result().toHex().left(kDigestChars));
  return QDir(paths::temp_dir()).filePath(QStringLiteral("cadrilumen_layers_%1.png").arg(digest));
}

// Composes the still into `path`; false when ffmpeg fails or the layers overlap in part inside
// the window.
bool compose(const FFmpegTools& tools, const FrameConfig& frame,
             const std::optional<WatermarkConfig>& wm, const QString& graph, const QString& path) {
  // Drops ".png" and adds eight random hex digits, as in ".00c0ffee.part", so two processes
  // composing the same still do not write into one file.
  const QString partial =
      path.chopped(4) + QStringLiteral(".%1.part")
                            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
  QStringList command{tools.ffmpeg,
                      QStringLiteral("-hide_banner"),
                      QStringLiteral("-loglevel"),
                      QStringLiteral("error"),
                      QStringLiteral("-nostats"),
                      QStringLiteral("-y")};
  for (const QString& picture : layer_pictures(frame, wm)) {
    command << _picture_input(picture);
  }
  // The name ends in .part, so the container and codec must be stated; ffmpeg could not infer
  // them.
  command << QStringLiteral("-filter_complex") << graph << QStringLiteral("-map")
          << QStringLiteral("[v]") << QStringLiteral("-frames:v") << QStringLiteral("1")
          << QStringLiteral("-f") << QStringLiteral("image2") << QStringLiteral("-c:v")
          << QStringLiteral("png") << partial;
  const bool marked = watermark_in_use(wm);
  if (marked) {
    command << QStringLiteral("-map") << QStringLiteral("[overlap]") << QStringLiteral("-frames:v")
            << QStringLiteral("1") << QStringLiteral("-f") << QStringLiteral("rawvideo")
            << QStringLiteral("-pix_fmt") << QStringLiteral("gray") << QStringLiteral("pipe:1");
  }
  const ProcessResult run = run_process(command, kComposeTimeout);
  const PixelBox view = normalize_viewport(frame);
  // With a mark, stdout must hold exactly one gray byte per window pixel, 2073600 for 1080×1920; a
  // short map counts as failure. Without one it must be empty.
  bool separate =
      run.succeeded() && run.std_out.size() == (marked ? qsizetype{view.w} * view.h : 0);
  // A single non-zero byte in the overlap map rejects the still.
  for (const char value : run.std_out) {
    separate = separate && value == '\0';
  }
  std::error_code code;
  if (separate && QFileInfo(partial).isFile()) {
    // This rename replaces an existing target, so a still finished meanwhile by another process is
    // no error.
    std::filesystem::rename(QFileInfo(partial).filesystemAbsoluteFilePath(),
                            QFileInfo(path).filesystemAbsoluteFilePath(), code);
    if (!code) {
      return true;
    }
  }
  QFile::remove(partial);
  return false;
}

}  // namespace

QString composed_still(const FFmpegTools& tools, const std::optional<FrameConfig>& frame,
                       const std::optional<WatermarkConfig>& wm) {
  if (!composes_still(frame, wm)) {
    return {};
  }
  static std::mutex lock;
  static QHash<QString, QString> made;
  const QString graph = still_filter(*frame, wm);
  const QStringList pictures = layer_pictures(*frame, wm);
  const QString key = quick_key(tools, graph, pictures);
  const std::lock_guard<std::mutex> guard(lock);
  if (const auto known = made.constFind(key); known != made.cend()) {
    // An empty entry is a remembered refusal and is not retried under this key. A remembered file
    // that has since been deleted falls through and is made again.
    if (known->isEmpty() || QFileInfo(*known).isFile()) {
      return *known;
    }
  }
  QString path = still_path(tools, graph, pictures);
  if (!path.isEmpty() && !QFileInfo(path).isFile() && !compose(tools, *frame, wm, graph, path)) {
    path.clear();
  }
  made.insert(key, path);
  return path;
}

}  // namespace cadrilumen
