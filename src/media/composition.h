// The live preview: the backdrop, a still of the video fitted into the window by cover, the
// watermark under or over the frame and the frame template on top, composed at display size.
// The watermark's size and place come from the encode's own geometry (filters.h), so the preview
// never disagrees with the output.
#pragma once

#include "media/imaging.h"
#include "media/template.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace cadrilumen {

namespace detail {
// Byte budgets of the image caches; the least recently used images go first. Decoded files
// (templates, stills, marks) share one budget; each cache of derived images (templates resampled
// to a display size, stills fitted to a window, prepared marks) has the other.
inline constexpr qsizetype IMAGE_CACHE_BYTES = qsizetype(256) << 20;
inline constexpr qsizetype DERIVED_CACHE_BYTES = qsizetype(64) << 20;

struct CacheBudgets {
  qsizetype decoded = IMAGE_CACHE_BYTES;
  qsizetype derived = DERIVED_CACHE_BYTES;
};
// Replaces the budgets, for tests; returns the previous ones. Entries over a new budget go at
// the next insertion.
CacheBudgets set_cache_budgets(CacheBudgets budgets);

// What the caches have done since the start that a hit would have spared: files decoded, and
// decoded images resampled to a display size. For tests that check who paid for it.
struct CacheWork {
  qint64 decoded = 0;
  qint64 resampled = 0;
  bool operator==(const CacheWork&) const = default;
};
CacheWork cache_work();
}  // namespace detail

// The watermark as the watermark section describes it to the preview.
struct WatermarkDescription {
  QString image;  // the mark's picture (a text mark's PNG); empty: no watermark
  bool manual = false;
  double manual_x = 0.5;   // centre, fraction of the canvas width
  double manual_y = 0.92;  // centre, fraction of the canvas height
  QString position = QStringLiteral("bottom");
  double opacity = 0.6;  // clamped to 0.05 .. 1.0
  double scale = 1.0;
  double rotation = 0.0;  // degrees, clockwise
  bool over_frame = false;
};

struct PreviewComposition {
  QImage image;                        // premultiplied ARGB32 at display size
  double scale = 0.0;                  // display pixels per template pixel, at most 1
  std::optional<QRect> watermark_box;  // where the mark landed, in template pixels
  // The mark lies under the frame with its whole box on opaque frame pixels: the output shows
  // nothing of it.
  bool watermark_hidden = false;
};

// How compose_preview fits the still into the video window.
enum class StillFit {
  Exact,  // resampled like the encode's scaler and kept per window size
  Quick,  // cover_fit_quick, not kept, unless the exact fit at that size is already at hand:
          // for the steps of a resize drag, where the window changes size at every event
};

// Top-left offset of a mark_w x mark_h mark inside an anchor_w x anchor_h area.
using PositionFn = std::function<QPoint(int anchor_w, int anchor_h, int mark_w, int mark_h)>;

// `img` scaled to cover w x h (at least 1 x 1) without distortion and cropped centred, as the
// encode's force_original_aspect_ratio=increase followed by crop.
QImage cover_fit(const QImage& img, int w, int h,
                 imaging::Filter resample = imaging::Filter::Lanczos);
// cover_fit() with the same size and crop, sampled bilinearly without prefiltering: cheaper.
// Single-threaded.
QImage cover_fit_quick(const QImage& img, int w, int h);

// The watermark picture (the first frame of an animation), through the image cache. Throws
// imaging::ImageDecodeError.
QImage load_watermark_image(const QString& path);

// Draws the mark at `wm_path` into `canvas`: watermark_width(anchor width, scale) wide, rotated
// clockwise by `rotation` degrees when that exceeds 0.01, opacity applied, placed by
// `position_fn` inside `anchor`. A mark placed partly outside the canvas, on any side, stays where
// it was placed and is cut off at the edge, as ffmpeg's overlay draws it. Returns its box in
// canvas pixels, or absent when nothing was drawn.
std::optional<QRect> render_watermark_layer(QImage& canvas, const QString& wm_path,
                                            const QRect& anchor, double scale, double opacity,
                                            double rotation, const PositionFn& position_fn);

// The preview of `template_path` with the video rectangle `rect` (template pixels) in an area of
// `max_size`. Throws imaging::ImageDecodeError when the template cannot be decoded; a missing
// or unreadable frame or watermark only changes what is drawn.
PreviewComposition compose_preview(const QString& template_path, const Rect& rect, QSize max_size,
                                   const std::optional<QString>& frame_path = {},
                                   const QString& backdrop = QStringLiteral("#000000"),
                                   bool cut_window = false,
                                   const std::optional<WatermarkDescription>& watermark = {},
                                   StillFit still_fit = StillFit::Exact);

// Decodes the template at `path` into the image cache and resamples it for the display areas
// compose_preview was asked for most recently, so that the next composition of it is served
// from the caches. For a worker that has just written a template: the UI thread that composes it
// then neither decodes nor resamples it. Thread-safe, as are all the caches. Throws
// imaging::ImageDecodeError.
void prepare_template(const QString& path);

// The file decoded to premultiplied ARGB32, cached by path, modification time and size.
QImage _cached_rgba(const QString& path);
// _cached_rgba(path) resampled to `size` with Lanczos, cached the same way.
QImage _cached_resized(const QString& path, QSize size);
// The mark of `wm` over the whole canvas; absent when it has no existing image file.
std::optional<QRect> _draw_watermark(QImage& canvas, const WatermarkDescription& wm);
// True when every pixel of `box` inside `frame` is fully opaque; false when none of it is inside.
bool _opaque_over(const QImage& frame, const QRect& box);
// Makes `rect` of `layer` fully transparent (clipped to the layer).
void _paste_alpha(QImage& layer, const QRect& rect);
// A discreet checkerboard of (32, 32, 40) cells in `rect`, starting with a filled cell.
void _draw_placeholder(QImage& canvas, const QRect& rect);

}  // namespace cadrilumen
