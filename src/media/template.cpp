#include "media/template.h"

#include "media/imaging.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define CL_TEMPLATE_SSE2 1
#include <emmintrin.h>
#endif

namespace cadrilumen {

namespace {

constexpr uint8_t TRANSPARENT_MARK = 255;
constexpr int MIN_WINDOW_SIZE = 8;

// 255 where `alpha` is below the threshold, 0 elsewhere.
void mark_transparent(const uchar* alpha, uint8_t* mask, int count) {
  int x = 0;
#ifdef CL_TEMPLATE_SSE2
  // a < 16 exactly when min(a, 15) == a; the comparison yields 0xFF or 0 per byte.
  const __m128i below = _mm_set1_epi8(char(detail::ALPHA_THRESHOLD - 1));
  for (; x + 16 <= count; x += 16) {
    const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mask + x),
                     _mm_cmpeq_epi8(_mm_min_epu8(values, below), values));
  }
#endif
  for (; x < count; ++x) {
    mask[x] = alpha[x] < detail::ALPHA_THRESHOLD ? TRANSPARENT_MARK : 0;
  }
}

// Runs of equal bytes are long in a template (a window row is one run), so they are skipped
// eight bytes at a time.
constexpr uint64_t repeated(uint8_t value) {
  return 0x0101010101010101ull * value;
}

// The first index in [from, to) whose byte differs from `value`, or `to`.
int run_end(const uint8_t* line, int from, int to, uint8_t value) {
  const uint64_t pattern = repeated(value);
  for (uint64_t word; from + 8 <= to; from += 8) {
    std::memcpy(&word, line + from, 8);
    if (word != pattern) {
      break;
    }
  }
  while (from < to && line[from] == value) {
    ++from;
  }
  return from;
}

// The smallest index i <= from such that line[i..from) all hold `value`.
int run_start(const uint8_t* line, int from, uint8_t value) {
  const uint64_t pattern = repeated(value);
  for (uint64_t word; from >= 8; from -= 8) {
    std::memcpy(&word, line + from - 8, 8);
    if (word != pattern) {
      break;
    }
  }
  while (from > 0 && line[from - 1] == value) {
    --from;
  }
  return from;
}

// The first index in [from, to) holding `value`, or `to`.
int find_value(const uint8_t* line, int from, int to, uint8_t value) {
  const void* found = std::memchr(line + from, value, std::size_t(to - from));
  return found ? int(static_cast<const uint8_t*>(found) - line) : to;
}

// 255 where the alpha is below the threshold, 0 elsewhere; one byte per pixel, rows packed.
class TransparencyMask {
 public:
  explicit TransparencyMask(const QImage& alpha)
      : width_(alpha.width()), height_(alpha.height()), values_(std::size_t(width_) * height_) {
    for (int y = 0; y < height_; ++y) {
      mark_transparent(alpha.constScanLine(y), row(y), width_);
    }
  }

  int width() const { return width_; }
  int height() const { return height_; }
  uint8_t* row(int y) { return values_.data() + std::size_t(y) * width_; }
  const uint8_t* row(int y) const { return values_.data() + std::size_t(y) * width_; }
  uint8_t at(int x, int y) const { return row(y)[x]; }

  // Bounding box of the pixels holding `value`.
  std::optional<BoundingBox> bounding_box(uint8_t value) const {
    std::optional<BoundingBox> box;
    for (int y = 0; y < height_; ++y) {
      const uint8_t* line = row(y);
      const uint8_t* first = std::find(line, line + width_, value);
      if (first == line + width_) {
        continue;
      }
      const int left = int(first - line);
      int right = width_;
      while (line[right - 1] != value) {
        --right;
      }
      if (!box) {
        box = BoundingBox{left, y, right, y + 1};
      } else {
        box->left = std::min(box->left, left);
        box->right = std::max(box->right, right);
        box->lower = y + 1;
      }
    }
    return box;
  }

  // Scan-line flood fill from (x, y) over 4-connected pixels holding the seed's value, which
  // become FLOOD_SENTINEL. An explicit stack of span starts replaces recursion, so a region as
  // large as the image costs no call depth. Returns the bounding box of the filled pixels.
  BoundingBox flood_fill(int seed_x, int seed_y) {
    const uint8_t target = at(seed_x, seed_y);
    const auto fill = uint8_t(detail::FLOOD_SENTINEL);
    BoundingBox box{seed_x, seed_y, seed_x + 1, seed_y + 1};
    std::vector<std::pair<int, int>> pending{{seed_x, seed_y}};
    while (!pending.empty()) {
      const auto [x, y] = pending.back();
      pending.pop_back();
      uint8_t* line = row(y);
      if (line[x] != target) {
        continue;
      }
      const int left = run_start(line, x, target);
      const int right = run_end(line, x, width_, target);
      std::fill(line + left, line + right, fill);
      box.left = std::min(box.left, left);
      box.right = std::max(box.right, right);
      box.upper = std::min(box.upper, y);
      box.lower = std::max(box.lower, y + 1);
      for (const int next_y : {y - 1, y + 1}) {
        if (next_y < 0 || next_y >= height_) {
          continue;
        }
        // One entry per run of matching pixels along the span: its first pixel.
        const uint8_t* next = row(next_y);
        for (int i = find_value(next, left, right, target); i < right;
             i = find_value(next, i, right, target)) {
          pending.emplace_back(i, next_y);
          i = run_end(next, i, right, target);
        }
      }
    }
    return box;
  }

 private:
  int width_;
  int height_;
  std::vector<uint8_t> values_;
};

QImage single_channel_alpha(const QImage& image) {
  if (image.format() == QImage::Format_Alpha8 || image.format() == QImage::Format_Grayscale8) {
    return image;
  }
  return image.convertToFormat(QImage::Format_Alpha8);
}

uint8_t smallest_value(const QImage& channel) {
  uint8_t smallest = 255;
  for (int y = 0; y < channel.height() && smallest == 255; ++y) {
    const uchar* line = channel.constScanLine(y);
    smallest = std::min(smallest, *std::min_element(line, line + channel.width()));
  }
  return smallest;
}

}  // namespace

std::optional<Rect> _bbox_to_rect(const std::optional<BoundingBox>& bbox) {
  if (!bbox) {
    return std::nullopt;
  }
  const int w = bbox->right - bbox->left;
  const int h = bbox->lower - bbox->upper;
  if (w < MIN_WINDOW_SIZE || h < MIN_WINDOW_SIZE) {
    return std::nullopt;
  }
  return Rect{bbox->left, bbox->upper, w, h};
}

std::optional<Rect> detect_window(const QImage& alpha) {
  if (alpha.isNull()) {
    return std::nullopt;
  }
  TransparencyMask mask(single_channel_alpha(alpha));
  const int width = mask.width();
  const int height = mask.height();
  const int centre_x = width / 2;
  const int seed_rows[] = {height / 2, int(height * 0.42), int(height * 0.58)};
  for (const int seed_y : seed_rows) {
    if (mask.at(centre_x, seed_y) == TRANSPARENT_MARK) {
      return _bbox_to_rect(mask.flood_fill(centre_x, seed_y));
    }
  }
  // No seed reached: every transparent pixel counts, corners and margins included.
  return _bbox_to_rect(mask.bounding_box(TRANSPARENT_MARK));
}

TemplateInfo analyze(const QString& path) {
  const QImage image = imaging::load_image(path);
  TemplateInfo info;
  info.path = path;
  info.width = image.width();
  info.height = image.height();
  if (image.hasAlphaChannel()) {
    const QImage alpha = single_channel_alpha(image);
    info.has_alpha = smallest_value(alpha) < 255;
    if (info.has_alpha) {
      info.window = detect_window(alpha);
    }
  }

  if (!info.has_alpha) {
    info.warnings << QStringLiteral(
        "A moldura não tem área transparente — o vídeo ficaria totalmente escondido atrás dela. "
        "Use um PNG com a janela vazada.");
  }
  if (info.width != detail::STANDARD_WIDTH || info.height != detail::STANDARD_HEIGHT) {
    info.warnings << QStringLiteral(
                         "A moldura é %1×%2. O padrão de Reels/Shorts é 1080×1920; o vídeo final "
                         "vai sair no tamanho da moldura.")
                         .arg(info.width)
                         .arg(info.height);
  }
  if (info.has_alpha && !info.window) {
    info.warnings << QStringLiteral("Não consegui identificar a janela sozinho — ajuste na mão.");
  }
  return info;
}

}  // namespace cadrilumen
