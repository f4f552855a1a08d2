// Frame template analysis: size, transparency and the transparent window the video shows through.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>

namespace cadrilumen {

// A rectangle in template pixels.
struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;

  std::tuple<int, int, int, int> as_tuple() const { return {x, y, w, h}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct TemplateInfo {
  QString path;
  int width = 0;
  int height = 0;
  bool has_alpha = false;      // some pixel has alpha below 255
  std::optional<Rect> window;  // absent without transparency or when no window was found
  QStringList warnings;        // for the user, in a fixed order
};

// Bounding box of the non-zero pixels of a mask; right and lower are one past the last column/row.
struct BoundingBox {
  int left = 0;
  int upper = 0;
  int right = 0;
  int lower = 0;

  friend bool operator==(const BoundingBox&, const BoundingBox&) = default;
};

namespace detail {
// Alpha 0..15 is transparent, 16 and above opaque.
inline constexpr int ALPHA_THRESHOLD = 16;
// Written by the flood fill into the 0/255 transparency mask; differs from both mask values.
inline constexpr int FLOOD_SENTINEL = 128;
// Templates are compared against the Reels/Shorts size.
inline constexpr int STANDARD_WIDTH = 1080;
inline constexpr int STANDARD_HEIGHT = 1920;
}  // namespace detail

// Decodes the template at `path` and reports its size, transparency, window and warnings.
// Throws imaging::ImageDecodeError when the file cannot be opened or decoded.
TemplateInfo analyze(const QString& path);

// The window in `alpha` (Format_Alpha8 or Format_Grayscale8, values taken as alpha; any other
// format contributes its alpha channel): the bounding box of the transparent region connected to
// the first transparent of three seeds on the vertical centre line, or, when no seed is
// transparent, of all transparent pixels.
std::optional<Rect> detect_window(const QImage& alpha);

// `bbox` as a Rect; absent for an absent box or one less than 8 pixels wide or high.
std::optional<Rect> _bbox_to_rect(const std::optional<BoundingBox>& bbox);

}  // namespace cadrilumen
