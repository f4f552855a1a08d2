// The one-pass ffmpeg filter graph and command line of a render.
#pragma once

#include "media/probe.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace cadrilumen {

struct FrameConfig {
  QString template_path;  // frame image; overlaid at the top-left corner at its own size
  int canvas_w = 0;
  int canvas_h = 0;
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool enabled = true;
  bool cut_window = false;
};

struct WatermarkConfig {
  bool enabled = false;
  std::optional<QString> image;
  QString position = QStringLiteral("bottom");
  double opacity = 0.5;
  double scale = 1.0;
  double rotation = 0.0;  // degrees, clockwise
  bool manual = false;
  double manual_x = 0.5;
  double manual_y = 0.92;
  bool over_frame = false;
};

struct EncodeConfig {
  int crf = 23;
  QString preset = QStringLiteral("fast");
  QString audio_bitrate = QStringLiteral("192k");
  QStringList extra_args;
  QString encoder = QStringLiteral("libx264");
};

}  // namespace cadrilumen
