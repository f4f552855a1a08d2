// Pixel operations shared by the preview, the frame recipes and template analysis: decoding,
// resampling, rotation, compositing, paste and crop.
//
// Colour images are handled as QImage::Format_ARGB32_Premultiplied: every function accepts any
// format and converts it first (free when it already is premultiplied ARGB32), and every colour
// result is premultiplied ARGB32. Filtering premultiplied pixels keeps transparent neighbours
// from darkening the edges of opaque areas. Single-channel images (Grayscale8, Alpha8) are
// resampled as one channel and keep their format.
#pragma once

#include "media/user_error.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace cadrilumen::imaging {

// An image file that cannot be opened or decoded; the message is ready to show to the user.
class ImageDecodeError : public UserError<> {
 public:
  using UserError::UserError;
};

// Decodes `path` (PNG, JPEG, GIF, WebP and whatever else Qt reads; the first frame of an
// animation). Palette and grey-with-alpha transparency are kept; images without alpha come back
// as opaque Format_RGB32, all others as Format_ARGB32_Premultiplied. The file is closed on return.
// Throws ImageDecodeError, also for a path that names no regular file (see below) and for a
// picture larger than the image reader's allocation limit (the message gives size and limit).
QImage load_image(const QString& path);
// Throws ImageDecodeError when `path` exists but is no regular file: a FIFO or a device, whose
// open may wait for ever, or a folder. Links are followed.
void require_regular_file(const QString& path);

enum class Filter {
  Bilinear,  // triangle, support 1
  Bicubic,   // Keys cubic, a = -0.5, support 2
  Lanczos,   // Lanczos, a = 3, support 3
};

// Resamples `image` to exactly `width` x `height` (each at least 1) with a separable filter,
// horizontal pass first. When shrinking, the filter is widened by the scale factor, so every
// source pixel contributes and fine patterns average out instead of aliasing.
QImage resample(const QImage& image, int width, int height, Filter filter = Filter::Lanczos);
QImage resample(const QImage& image, QSize size, Filter filter = Filter::Lanczos);

// Size of the canvas that holds `size` rotated by `degrees`:
//   width  = floor(|w cos a| + |h sin a| + 0.5),  height = floor(|w sin a| + |h cos a| + 0.5),
// each at least 1, with a the angle in radians to six decimals (as the render writes it) and its
// sine and cosine in single precision. This is ffmpeg's rotw(a)/roth(a) as its rotate filter
// computes and rounds them, so a mark rotated here has the size the encode's rotate filter gives
// it.
QSize rotated_size(QSize size, double degrees);

// Rotates clockwise by `degrees` with bicubic interpolation onto a canvas of rotated_size(); the
// centres of the source and the canvas coincide (as in ffmpeg's rotate filter) and the corners
// outside the source are transparent.
QImage rotate(const QImage& image, double degrees);

// Alpha-composites the premultiplied `source`, its alpha multiplied by `opacity` (clamped to
// 0..1), over `destination` with its top-left corner at `offset` ("source over"). Parts outside
// `destination` are cut off. `destination` is converted to premultiplied ARGB32 when needed.
void composite(QImage& destination, const QImage& source, QPoint offset, double opacity = 1.0);

// Copies `source` into `destination` at `offset`, replacing the pixels there (alpha included);
// parts outside `destination` are cut off. `destination` is converted as for composite().
void paste(QImage& destination, const QImage& source, QPoint offset);

// Makes `area` of `image` fully transparent (clipped to the image); `image` is converted as for
// composite().
void clear(QImage& image, QRect area);

// The `area` of `image` as a new image of exactly the area's size (at least 1 x 1); parts of the
// area outside the image are transparent.
QImage crop(const QImage& image, QRect area);

// `image` as Format_ARGB32_Premultiplied (shares the data when it already is).
QImage premultiplied(const QImage& image);

}  // namespace cadrilumen::imaging
