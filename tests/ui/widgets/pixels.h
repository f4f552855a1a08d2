// Pixel counts of the preview widgets' tests: how much of a token colour a picture shows.
#pragma once

#include <QColor>
#include <QImage>
#include <QLatin1String>
#include <QRect>

namespace cadrilumen::test {

// Pixels of exactly `token`'s colour inside `area` of `image` (the whole image when empty).
inline int count_colour(const QImage& image, QLatin1String token, const QRect& area = {}) {
  const QRgb wanted = QColor(token).rgb();
  const QRect clipped = area.isNull() ? image.rect() : area & image.rect();
  int found = 0;
  for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
    for (int x = clipped.left(); x <= clipped.right(); ++x) {
      found += image.pixel(x, y) == wanted ? 1 : 0;
    }
  }
  return found;
}

}  // namespace cadrilumen::test
