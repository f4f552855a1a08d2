// The check of a render's pictures before a batch starts: the frame and the watermark image
// must decode, and what ffmpeg loops must be readable by ffmpeg itself. An input that ffmpeg
// cannot decode would otherwise keep it spinning, without a single frame, for every video.
#pragma once

#include "media/filters.h"
#include "media/locator.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace cadrilumen {

struct InputCheck {
  // Why the batch cannot start, naming the file ("A moldura não pode ser usada: não foi possível
  // abrir a imagem "/x/f.png": ..."); absent when it can.
  std::optional<QString> refusal;
  // Lines for the log (level "warn") about inputs that were replaced.
  QStringList warnings;
};

// Checks the frame and the watermark image of a render as they would reach ffmpeg. An animated
// WebP that this ffmpeg cannot decode is replaced, in `watermark`, by its first picture as a
// still PNG in the temporary folder, with a warning. Runs ffprobe (short time-out) for the
// inputs ffmpeg loops; call it off the UI thread.
InputCheck check_render_inputs(const FFmpegTools& tools, std::optional<FrameConfig>& frame,
                               std::optional<WatermarkConfig>& watermark);

// Why our image code cannot read the picture at `path`, as the end of a Portuguese sentence that
// names the file ("a imagem "/x/f.png" é grande demais para ler (9000×9000 pixels; o limite é de
// 256 MB)", "não foi possível abrir a imagem ...: arquivo de imagem corrompido ou incompleto"), or
// absent when it decodes.
std::optional<QString> picture_problem(const QString& path);

// Width and height that ffprobe reads from the picture's first stream; 0 × 0 when it reads
// nothing (ffmpeg cannot decode it), absent when ffprobe could not be run at all.
std::optional<QSize> _ffprobe_size(const FFmpegTools& tools, const QString& path);

}  // namespace cadrilumen
