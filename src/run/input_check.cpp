#include "run/input_check.h"

#include "core/paths.h"
#include "media/imaging.h"
#include "media/process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <chrono>

namespace cadrilumen {
namespace {

constexpr std::chrono::seconds kProbeTimeout{20};

QString shown(const QString& path) {
  return QDir::toNativeSeparators(path);
}

// The first picture of `path` as a PNG in the temporary folder, named after the file's content
// so that the same mark is written once.
std::optional<QString> first_picture_png(const QString& path) {
  QFile source(path);
  if (!source.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(&source);
  const QString target =
      QDir(paths::temp_dir())
          .filePath(QStringLiteral("cadrilumen_still_%1.png")
                        .arg(QString::fromLatin1(hash.result().toHex().left(12))));
  if (QFileInfo(target).isFile()) {
    return target;
  }
  QImage first;
  try {
    first = imaging::load_image(path);
  } catch (const imaging::ImageDecodeError&) {
    return std::nullopt;
  }
  // Written through a temporary sibling: a half-written file would be taken as done next time.
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly) || !first.save(&file, "PNG") || !file.commit()) {
    return std::nullopt;
  }
  return target;
}

QString refusal_text(const QString& what, const QString& detail) {
  return QStringLiteral("%1 não pode ser usada: %2.").arg(what, detail);
}

// The ending of a refusal for a picture that ffmpeg reads nothing from.
QString ffmpeg_cannot(const QString& path) {
  return QStringLiteral("o ffmpeg desta máquina não consegue decodificar a imagem \"%1\"")
      .arg(shown(path));
}

// False when `path` is an input that ffmpeg loops and ffprobe reads no picture size from it.
bool ffmpeg_reads(const FFmpegTools& tools, const QString& path) {
  if (_loop_args(path).isEmpty()) {
    return true;
  }
  const std::optional<QSize> size = _ffprobe_size(tools, path);
  return !size || (size->width() > 0 && size->height() > 0);
}

// "Não foi possível abrir a imagem ..." continuing a sentence: lower-case start, no full stop.
QString sentence_end(QString detail) {
  if (!detail.isEmpty()) {
    detail[0] = detail[0].toLower();
  }
  while (detail.endsWith(QLatin1Char('.'))) {
    detail.chop(1);
  }
  return detail;
}

}  // namespace

std::optional<QString> picture_problem(const QString& path) {
  try {
    imaging::load_image(path);
  } catch (const imaging::ImageDecodeError& error) {
    return sentence_end(error.message());
  }
  return std::nullopt;
}

std::optional<QSize> _ffprobe_size(const FFmpegTools& tools, const QString& path) {
  const ProcessResult run = run_process(
      QStringList{tools.ffprobe, QStringLiteral("-v"), QStringLiteral("error"),
                  QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                  QStringLiteral("-show_entries"), QStringLiteral("stream=width,height"),
                  QStringLiteral("-of"), QStringLiteral("json")}
          << _picture_format_args(path) << paths::native_absolute(path),
      kProbeTimeout);
  if (!run.started() || run.outcome == ProcessResult::Outcome::TimedOut) {
    return std::nullopt;
  }
  const nlohmann::json parsed = nlohmann::json::parse(run.std_out.toStdString(), nullptr, false);
  if (!parsed.is_object()) {
    return QSize(0, 0);
  }
  const auto streams = parsed.find("streams");
  if (streams == parsed.end() || !streams->is_array() || streams->empty()) {
    return QSize(0, 0);
  }
  const nlohmann::json& stream = streams->front();
  const auto number = [&stream](const char* key) {
    const auto found = stream.find(key);
    return found != stream.end() && found->is_number_integer() ? found->get<int>() : 0;
  };
  return QSize(number("width"), number("height"));
}

InputCheck check_render_inputs(const FFmpegTools& tools, std::optional<FrameConfig>& frame,
                               std::optional<WatermarkConfig>& watermark) {
  InputCheck check;
  if (frame_in_use(frame)) {
    const QString what = QStringLiteral("A moldura");
    const QString& path = frame->template_path;
    if (const std::optional<QString> problem = picture_problem(path)) {
      check.refusal = refusal_text(what, *problem);
      return check;
    }
    if (!ffmpeg_reads(tools, path)) {
      check.refusal = refusal_text(what, ffmpeg_cannot(path));
      return check;
    }
  }
  if (!watermark_in_use(watermark)) {
    return check;
  }
  const QString what = QStringLiteral("A marca d'água");
  const QString mark = *watermark->image;
  if (const std::optional<QString> problem = picture_problem(mark)) {
    check.refusal = refusal_text(what, *problem);
    return check;
  }
  if (ffmpeg_reads(tools, mark)) {
    return check;
  }
  // Debian 12's ffmpeg cannot decode animated WebP at all, though our own code reads it: the
  // mark is laid still, from its first picture, instead of being refused.
  const bool webp =
      QFileInfo(mark).suffix().compare(QLatin1String("webp"), Qt::CaseInsensitive) == 0;
  if (const std::optional<QString> still = webp ? first_picture_png(mark) : std::nullopt) {
    watermark->image = *still;
    check.warnings.append(
        QStringLiteral("A marca d'água %1 é um WebP animado que o ffmpeg desta máquina não "
                       "decodifica: usando a primeira imagem dela, parada.")
            .arg(shown(mark)));
    return check;
  }
  check.refusal = refusal_text(what, ffmpeg_cannot(mark));
  return check;
}

}  // namespace cadrilumen
