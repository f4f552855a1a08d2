#include "media/composition.h"

#include "media/filters.h"

#include <QByteArray>
#include <QColor>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <list>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cadrilumen {

namespace {

// What identifies one version of a file: a file rewritten on disk gets a new key.
struct FileStamp {
  QString path;
  long long mtime_ns = 0;  // 0 with the size when the status cannot be read
  long long size = 0;
  bool is_file = false;

  bool operator==(const FileStamp& other) const {
    return path == other.path && mtime_ns == other.mtime_ns && size == other.size;
  }
};

FileStamp file_stamp(const QString& path) {
  FileStamp stamp{path};
  const QByteArray utf8 = path.toUtf8();
  const std::filesystem::path native(std::u8string(utf8.begin(), utf8.end()));
  std::error_code error;
  const auto status = std::filesystem::status(native, error);
  if (error) {
    return stamp;
  }
  stamp.is_file = std::filesystem::is_regular_file(status);
  const auto modified = std::filesystem::last_write_time(native, error);
  const auto size = stamp.is_file ? std::filesystem::file_size(native, error) : 0;
  if (!error) {
    stamp.mtime_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    stamp.size = static_cast<long long>(size);
  }
  return stamp;
}

std::size_t hash_mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hash_of(const FileStamp& file) {
  std::size_t seed = qHash(file.path);
  seed = hash_mix(seed, std::hash<long long>{}(file.mtime_ns));
  return hash_mix(seed, std::hash<long long>{}(file.size));
}

// A least-recently-used image cache shared by all threads, bounded by the bytes of the images
// it holds rather than by a count, so the frames of a playing clip at both display sizes, the
// frame template and the mark all stay. A hit makes an entry the most recent; the least recent
// go first once the total passes the budget, but the newest entry always stays, even alone over
// the budget. Images go in and out as implicitly shared copies; writers detach, so an entry
// never changes.
template <typename Key, typename Hash>
class LruCache {
 public:
  explicit LruCache(const std::atomic<qsizetype>& budget) : budget_(budget) {}

  std::optional<QImage> find(const Key& key) {
    const std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) {
      return std::nullopt;
    }
    order_.splice(order_.begin(), order_, found->second);
    return found->second->second;
  }

  // Made outside the lock, so a slow decode never blocks other lookups; `make` may throw, and
  // then nothing is cached.
  template <typename Make>
  QImage get(const Key& key, Make&& make) {
    if (auto hit = find(key)) {
      return *std::move(hit);
    }
    QImage made = std::forward<Make>(make)();
    const std::lock_guard lock(mutex_);
    if (!index_.contains(key)) {
      order_.emplace_front(key, made);
      index_.emplace(key, order_.begin());
      bytes_ += made.sizeInBytes();
      while (bytes_ > budget_ && order_.size() > 1) {
        bytes_ -= order_.back().second.sizeInBytes();
        index_.erase(order_.back().first);
        order_.pop_back();
      }
    }
    return made;
  }

 private:
  const std::atomic<qsizetype>& budget_;
  std::mutex mutex_;
  std::list<std::pair<Key, QImage>> order_;  // most recent first
  std::unordered_map<Key, typename std::list<std::pair<Key, QImage>>::iterator, Hash> index_;
  qsizetype bytes_ = 0;
};

std::atomic<qsizetype> image_budget = detail::IMAGE_CACHE_BYTES;
std::atomic<qsizetype> derived_budget = detail::DERIVED_CACHE_BYTES;
std::atomic<qint64> files_decoded = 0;
std::atomic<qint64> images_resampled = 0;

struct SizedKey {
  FileStamp file;
  QSize size;
  bool operator==(const SizedKey&) const = default;
};

struct StampHash {
  std::size_t operator()(const FileStamp& file) const { return hash_of(file); }
};

struct SizedHash {
  std::size_t operator()(const SizedKey& key) const {
    return hash_mix(hash_mix(hash_of(key.file), std::hash<int>{}(key.size.width())),
                    std::hash<int>{}(key.size.height()));
  }
};

// A watermark ready to composite: resampled, rotated and with its opacity applied.
struct MarkKey {
  FileStamp file;
  int width = 0;
  double rotation = 0.0;
  double opacity = 1.0;
  bool operator==(const MarkKey&) const = default;
};

struct MarkHash {
  std::size_t operator()(const MarkKey& key) const {
    std::size_t seed = hash_mix(hash_of(key.file), std::hash<int>{}(key.width));
    seed = hash_mix(seed, std::hash<double>{}(key.rotation));
    return hash_mix(seed, std::hash<double>{}(key.opacity));
  }
};

LruCache<FileStamp, StampHash>& image_cache() {
  static LruCache<FileStamp, StampHash> cache(image_budget);
  return cache;
}

LruCache<SizedKey, SizedHash>& resize_cache() {
  static LruCache<SizedKey, SizedHash> cache(derived_budget);
  return cache;
}

// The preview redraws on every clip frame: the fitted still and the prepared mark are kept at
// their display size so a redraw only composites.
LruCache<SizedKey, SizedHash>& fitted_frame_cache() {
  static LruCache<SizedKey, SizedHash> cache(derived_budget);
  return cache;
}

LruCache<MarkKey, MarkHash>& mark_cache() {
  static LruCache<MarkKey, MarkHash> cache(derived_budget);
  return cache;
}

QImage cached_rgba(const FileStamp& file) {
  return image_cache().get(file, [&] {
    ++files_decoded;
    return imaging::premultiplied(imaging::load_image(file.path));
  });
}

// Every alpha value a becomes a x opacity, truncated, the colour unchanged.
QImage with_opacity(const QImage& image, double opacity) {
  QImage straight = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < straight.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(straight.scanLine(y));
    for (int x = 0; x < straight.width(); ++x) {
      line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]),
                      static_cast<int>(qAlpha(line[x]) * opacity));
    }
  }
  return imaging::premultiplied(straight);
}

QImage prepared_mark(const MarkKey& key) {
  return mark_cache().get(key, [&] {
    const QImage mark = cached_rgba(key.file);
    // The render's scale=<width>:-1 rounds the proportional height with halves up; so does the
    // preview, or a mark at a half would be a pixel lower here than in the output.
    const int height =
        std::max(1, int((qint64(mark.height()) * key.width + mark.width() / 2) / mark.width()));
    QImage prepared = imaging::resample(mark, key.width, height, imaging::Filter::Lanczos);
    if (std::abs(key.rotation) > 0.01) {
      prepared = imaging::rotate(prepared, key.rotation);
    }
    return key.opacity < 1.0 ? with_opacity(prepared, key.opacity) : prepared;
  });
}

// The display areas compose_preview was asked for last, most recent first: the sizes a template
// prepared ahead of its first composition is resampled to.
class RecentAreas {
 public:
  static constexpr std::size_t KEPT = 4;  // the main preview and the enlarged window, resized

  void note(QSize area) {
    const std::lock_guard lock(mutex_);
    const auto found = std::find(areas_.begin(), areas_.end(), area);
    if (found != areas_.end()) {
      areas_.erase(found);
    } else if (areas_.size() == KEPT) {
      areas_.pop_back();
    }
    areas_.insert(areas_.begin(), area);
  }

  std::vector<QSize> list() const {
    const std::lock_guard lock(mutex_);
    return areas_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<QSize> areas_;
};

RecentAreas& recent_areas() {
  static RecentAreas areas;
  return areas;
}

// The scale of a `full`-sized template shown in `area` (shrunk to fit, never enlarged) and the
// display size that gives.
std::pair<double, QSize> display_geometry(QSize full, QSize area) {
  const double scale = std::max(0.0, std::min({double(area.width()) / full.width(),
                                               double(area.height()) / full.height(), 1.0}));
  return {scale, QSize(std::max(1, nearest(full.width() * scale)),
                       std::max(1, nearest(full.height() * scale)))};
}

QColor opaque_colour(const QString& text) {
  QColor colour(text);
  if (!colour.isValid()) {
    colour = Qt::black;
  }
  colour.setAlpha(255);
  return colour;
}

}  // namespace

namespace detail {

CacheBudgets set_cache_budgets(CacheBudgets budgets) {
  return {image_budget.exchange(budgets.decoded), derived_budget.exchange(budgets.derived)};
}

CacheWork cache_work() {
  return {files_decoded.load(), images_resampled.load()};
}

}  // namespace detail

QImage _cached_rgba(const QString& path) {
  return cached_rgba(file_stamp(path));
}

QImage _cached_resized(const QString& path, QSize size) {
  const FileStamp file = file_stamp(path);
  const SizedKey key{file, size};
  if (auto hit = resize_cache().find(key)) {
    return *hit;
  }
  QImage base = cached_rgba(file);
  if (base.size() == size) {
    return base;
  }
  return resize_cache().get(key, [&] {
    ++images_resampled;
    return imaging::resample(base, size, imaging::Filter::Lanczos);
  });
}

namespace {

// The size `img` is scaled to so that it covers w x h without distortion.
QSize cover_size(const QImage& img, int w, int h) {
  const double s = std::max(double(w) / img.width(), double(h) / img.height());
  return {std::max(1, nearest(img.width() * s)), std::max(1, nearest(img.height() * s))};
}

QImage centred_crop(const QImage& resized, int w, int h) {
  const int left = floor_div(resized.width() - w, 2);
  const int top = floor_div(resized.height() - h, 2);
  return imaging::crop(resized, QRect(left, top, w, h));
}

}  // namespace

QImage cover_fit(const QImage& img, int w, int h, imaging::Filter resample) {
  w = std::max(1, w);
  h = std::max(1, h);
  return centred_crop(imaging::resample(img, cover_size(img, w, h), resample), w, h);
}

namespace {

// `a` and `b` mixed as (256 - t) : t, all four 8-bit channels at once.
quint32 mix_pixels(quint32 a, quint32 b, quint32 t) {
  const quint32 rb = (((a & 0x00ff00ffU) * (256 - t) + (b & 0x00ff00ffU) * t) >> 8) & 0x00ff00ffU;
  const quint32 ag =
      (((a >> 8) & 0x00ff00ffU) * (256 - t) + ((b >> 8) & 0x00ff00ffU) * t) & 0xff00ff00U;
  return rb | ag;
}

// Where output sample i of a `covered`-long axis cropped at `start` falls on a `source`-long one:
// the two source samples around it and the weight of the second, 0..256.
struct Tap {
  int first;
  int second;
  quint32 weight;
};

std::vector<Tap> taps(int count, int start, int covered, int source) {
  std::vector<Tap> out(static_cast<std::size_t>(count));
  const double step = double(source) / covered;
  for (int i = 0; i < count; ++i) {
    const double at = std::clamp((i + start + 0.5) * step - 0.5, 0.0, double(source - 1));
    const int first = static_cast<int>(at);
    out[static_cast<std::size_t>(i)] = {first, std::min(first + 1, source - 1),
                                        static_cast<quint32>(std::lround((at - first) * 256.0))};
  }
  return out;
}

}  // namespace

QImage cover_fit_quick(const QImage& img, int w, int h) {
  w = std::max(1, w);
  h = std::max(1, h);
  // Plain bilinear sampling on this thread, straight into the window: Qt's own smooth scaling
  // and transformed drawing hand large images to its thread pool, whose wake-ups come late on
  // a loaded machine.
  const QImage source = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QSize covered = cover_size(source, w, h);
  const std::vector<Tap> across =
      taps(w, floor_div(covered.width() - w, 2), covered.width(), source.width());
  const std::vector<Tap> down =
      taps(h, floor_div(covered.height() - h, 2), covered.height(), source.height());
  QImage fitted(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y) {
    const Tap& row = down[static_cast<std::size_t>(y)];
    const auto* upper = reinterpret_cast<const quint32*>(source.constScanLine(row.first));
    const auto* lower = reinterpret_cast<const quint32*>(source.constScanLine(row.second));
    auto* out = reinterpret_cast<quint32*>(fitted.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const Tap& column = across[static_cast<std::size_t>(x)];
      const quint32 top = mix_pixels(upper[column.first], upper[column.second], column.weight);
      const quint32 bottom = mix_pixels(lower[column.first], lower[column.second], column.weight);
      out[x] = mix_pixels(top, bottom, row.weight);
    }
  }
  return fitted;
}

void prepare_template(const QString& path) {
  const QImage full = _cached_rgba(path);
  for (const QSize area : recent_areas().list()) {
    _cached_resized(path, display_geometry(full.size(), area).second);
  }
}

QImage load_watermark_image(const QString& path) {
  return _cached_rgba(path);
}

std::optional<QRect> render_watermark_layer(QImage& canvas, const QString& wm_path,
                                            const QRect& anchor, double scale, double opacity,
                                            double rotation, const PositionFn& position_fn) {
  if (anchor.width() <= 0 || anchor.height() <= 0) {
    return std::nullopt;
  }
  const MarkKey key{file_stamp(wm_path), watermark_width(anchor.width(), scale), rotation,
                    std::min(1.0, std::max(0.05, opacity))};
  QImage mark;
  try {
    mark = prepared_mark(key);
  } catch (const imaging::ImageDecodeError&) {
    return std::nullopt;
  }
  const QPoint offset = position_fn(anchor.width(), anchor.height(), mark.width(), mark.height());
  // Where the overlay puts it, also before the canvas' top or left edge: what falls outside is
  // cut off there, as in the render, rather than the whole mark moved inside.
  const QPoint at = anchor.topLeft() + offset;
  imaging::composite(canvas, mark, at);
  return QRect(at, mark.size());
}

std::optional<QRect> _draw_watermark(QImage& canvas, const WatermarkDescription& wm) {
  if (wm.image.isEmpty() || !file_stamp(wm.image).is_file) {
    return std::nullopt;
  }
  WatermarkConfig placement;
  placement.manual = wm.manual;
  placement.manual_x = wm.manual_x;
  placement.manual_y = wm.manual_y;
  placement.position = wm.position;
  const auto position = [&](int anchor_w, int anchor_h, int mark_w, int mark_h) {
    const auto [x, y] = watermark_box(anchor_w, anchor_h, mark_w, mark_h, placement);
    return QPoint(x, y);
  };
  return render_watermark_layer(canvas, wm.image, canvas.rect(), wm.scale, wm.opacity, wm.rotation,
                                position);
}

bool _opaque_over(const QImage& frame, const QRect& box) {
  const QRect area = box.intersected(frame.rect());
  if (area.isEmpty()) {
    return false;
  }
  const QImage pixels = frame.format() == QImage::Format_ARGB32_Premultiplied
                            ? frame
                            : frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    for (int x = area.left(); x <= area.right(); ++x) {
      if (qAlpha(line[x]) != 255) {
        return false;
      }
    }
  }
  return true;
}

void _paste_alpha(QImage& layer, const QRect& rect) {
  imaging::clear(layer, rect);
}

void _draw_placeholder(QImage& canvas, const QRect& rect) {
  const int step = std::max(24, floor_div(rect.width(), 12));
  QPainter painter(&canvas);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  for (int iy = 0; rect.y() + iy * step < rect.y() + rect.height(); ++iy) {
    const int y = rect.y() + iy * step;
    for (int ix = iy % 2; rect.x() + ix * step < rect.x() + rect.width(); ix += 2) {
      const int x = rect.x() + ix * step;
      const int right = std::min(x + step, rect.x() + rect.width());
      const int bottom = std::min(y + step, rect.y() + rect.height());
      painter.fillRect(QRect(QPoint(x, y), QPoint(right - 1, bottom - 1)), QColor(32, 32, 40));
    }
  }
}

PreviewComposition compose_preview(const QString& template_path, const Rect& rect, QSize max_size,
                                   const std::optional<QString>& frame_path,
                                   const QString& backdrop, bool cut_window,
                                   const std::optional<WatermarkDescription>& watermark,
                                   StillFit still_fit) {
  const QImage full = _cached_rgba(template_path);
  recent_areas().note(max_size);
  const auto [scale, display] = display_geometry(full.size(), max_size);
  QImage frame_layer = _cached_resized(template_path, display);
  const QRect video(nearest(rect.x * scale), nearest(rect.y * scale),
                    std::max(1, nearest(rect.w * scale)), std::max(1, nearest(rect.h * scale)));

  QImage canvas(display, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(opaque_colour(backdrop));

  std::optional<QImage> still;
  if (frame_path) {
    const FileStamp file = file_stamp(*frame_path);
    if (file.is_file) {
      try {
        const SizedKey key{file, video.size()};
        if (still_fit == StillFit::Quick) {
          if (auto hit = fitted_frame_cache().find(key)) {
            still = *hit;
          } else {
            still = cover_fit_quick(cached_rgba(file), video.width(), video.height());
          }
        } else {
          still = fitted_frame_cache().get(key, [&] {
            return cover_fit(cached_rgba(file), video.width(), video.height(),
                             imaging::Filter::Bilinear);
          });
        }
      } catch (const imaging::ImageDecodeError&) {
        still.reset();
      }
    }
  }
  if (still) {
    imaging::paste(canvas, *still, video.topLeft());
  } else {
    _draw_placeholder(canvas, video);
  }

  std::optional<QRect> box;
  if (watermark && !watermark->over_frame) {
    box = _draw_watermark(canvas, *watermark);
  }
  if (cut_window) {
    _paste_alpha(frame_layer, video);
  }
  imaging::composite(canvas, frame_layer, QPoint(0, 0));
  if (watermark && watermark->over_frame) {
    box = _draw_watermark(canvas, *watermark);
  }
  if (box && scale > 0) {
    box = QRect(nearest(box->x() / scale), nearest(box->y() / scale), nearest(box->width() / scale),
                nearest(box->height() / scale));
  }
  // The cut window shows the video, and the mark with it, through any frame.
  const bool hidden = box && !watermark->over_frame && _opaque_over(full, *box) &&
                      !(cut_window && box->intersects(QRect(rect.x, rect.y, rect.w, rect.h)));
  return {canvas, scale, box, hidden};
}

}  // namespace cadrilumen
