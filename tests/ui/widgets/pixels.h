// Pixel counts of the preview widgets' tests: how much of a token colour a picture shows.
#pragma once

#include <QCheckBox>
#include <QColor>
#include <QImage>
#include <QLatin1String>
#include <QRect>
#include <QStyle>
#include <QStyleOptionButton>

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

// Where `tick` draws its box.
inline QRect indicator_of(const QCheckBox& tick) {
  QStyleOptionButton option;
  option.initFrom(&tick);
  return tick.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &tick);
}

// Light pixels (a check mark's) inside `tick`'s box, its 2 px rim left out.
inline int light_pixels_in_box(QCheckBox& tick) {
  const QImage image = tick.grab().toImage();
  const QRect box = indicator_of(tick);
  int light = 0;
  for (int y = box.top() + 2; y <= box.bottom() - 2; ++y) {
    for (int x = box.left() + 2; x <= box.right() - 2; ++x) {
      light += QColor(image.pixel(x, y)).lightness() > 200 ? 1 : 0;
    }
  }
  return light;
}

}  // namespace cadrilumen::test
