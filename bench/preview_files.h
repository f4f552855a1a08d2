// Picture files the preview benchmarks compose from, written once per run into a temporary
// folder.
#pragma once

#include "media/template.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace cadrilumen::bench {

// The video window of the benchmark frame, in template pixels.
inline const Rect WINDOW{90, 340, 900, 1240};

// Picture files as the preview meets them: a full-size frame with detail around its window, a
// 640-wide sample frame and a 400 x 120 mark with soft edges.
struct PreviewFiles {
  QTemporaryDir dir;
  QString frame = dir.filePath(QStringLiteral("template.png"));
  QString still = dir.filePath(QStringLiteral("still.jpg"));
  QString mark = dir.filePath(QStringLiteral("mark.png"));
  QStringList clip;  // eight 480-wide frames, as the render preview plays them

  PreviewFiles() {
    QImage frame_image(1080, 1920, QImage::Format_ARGB32);
    for (int y = 0; y < frame_image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(frame_image.scanLine(y));
      for (int x = 0; x < frame_image.width(); ++x) {
        const bool window = x >= 90 && x < 990 && y >= 340 && y < 1580;
        line[x] = window ? qRgba(0, 0, 0, 0) : qRgba(x % 256, y % 256, (x * y) % 251, 255);
      }
    }
    frame_image.save(frame);
    QImage still_image(640, 1138, QImage::Format_RGB32);
    for (int y = 0; y < still_image.height(); ++y) {
      for (int x = 0; x < still_image.width(); ++x) {
        still_image.setPixel(x, y, qRgb(x % 256, (x + y) % 256, y % 256));
      }
    }
    still_image.save(still);
    for (int i = 1; i <= 8; ++i) {
      clip << dir.filePath(QStringLiteral("f_%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
      still_image.scaled(480, 854).mirrored(i % 2 == 0, i > 4).save(clip.back());
    }
    QImage mark_image(400, 120, QImage::Format_ARGB32);
    for (int y = 0; y < mark_image.height(); ++y) {
      for (int x = 0; x < mark_image.width(); ++x) {
        mark_image.setPixel(x, y, qRgba(255, 255, 255, (x * 255 / 399 + y) % 256));
      }
    }
    mark_image.save(mark);
  }
};

inline PreviewFiles& files() {
  static PreviewFiles instance;
  return instance;
}

}  // namespace cadrilumen::bench
