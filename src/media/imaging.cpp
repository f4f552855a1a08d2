#include "media/imaging.h"

#include "core/paths.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define CL_IMAGING_SSE2 1
#include <emmintrin.h>
#endif

namespace cadrilumen::imaging {

namespace {

QString decode_failure_reason(QImageReader::ImageReaderError error) {
  switch (error) {
    case QImageReader::FileNotFoundError:
      return QStringLiteral("arquivo não encontrado");
    case QImageReader::DeviceError:
      return QStringLiteral("não foi possível ler o arquivo");
    case QImageReader::UnsupportedFormatError:
      return QStringLiteral("formato de imagem não suportado");
    case QImageReader::InvalidDataError:
      return QStringLiteral("arquivo de imagem corrompido ou incompleto");
    case QImageReader::UnknownError:
      break;
  }
  return QStringLiteral("erro desconhecido ao decodificar");
}

bool is_single_channel(const QImage& image) {
  return image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Alpha8;
}

// ---------------------------------------------------------------------------------------------
// Resampling
//
// Weights are 14-bit fixed point (1.0 = 16384) so that a pair of them fits the 16-bit lanes of a
// multiply-add and a sum of 8-bit samples stays inside 32 bits. The integer weights of every
// output sample add up to exactly 16384, which keeps constant areas exactly constant.

constexpr int WEIGHT_BITS = 14;
constexpr int WEIGHT_ONE = 1 << WEIGHT_BITS;
constexpr int WEIGHT_ROUNDING = 1 << (WEIGHT_BITS - 1);
constexpr long WEIGHT_LIMIT = 2 * WEIGHT_ONE - 1;  // the 16-bit lanes hold weights below 2.0

double sinc(double x) {
  if (x == 0.0) {
    return 1.0;
  }
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double filter_support(Filter filter) {
  switch (filter) {
    case Filter::Bilinear:
      return 1.0;
    case Filter::Bicubic:
      return 2.0;
    case Filter::Lanczos:
      return 3.0;
  }
  return 1.0;
}

double keys_cubic(double x) {
  constexpr double a = -0.5;
  x = std::abs(x);
  if (x < 1.0) {
    return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  }
  if (x < 2.0) {
    return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
  }
  return 0.0;
}

double filter_value(Filter filter, double x) {
  switch (filter) {
    case Filter::Bilinear:
      x = std::abs(x);
      return x < 1.0 ? 1.0 - x : 0.0;
    case Filter::Bicubic:
      return keys_cubic(x);
    case Filter::Lanczos:
      return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
  }
  return 0.0;
}

// For every output sample along one axis: the first contributing input sample and the weights of
// the consecutive samples from there on.
struct WeightTable {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<int16_t> weights;  // `stride` entries per output sample
  int stride = 0;

  const int16_t* of(int index) const { return weights.data() + std::size_t(index) * stride; }
};

// Index `index` mirrored into 0..size-1 about the first and last sample (..., 2, 1, 0, 1, 2, ...).
// Mirroring keeps the filter centred at the borders, where cutting it off would shift the
// average towards the inner samples.
int mirrored(int index, int size) {
  if (size == 1) {
    return 0;
  }
  const int period = 2 * (size - 1);
  const int folded = ((index % period) + period) % period;
  return folded < size ? folded : period - folded;
}

WeightTable make_weights(int in_size, int out_size, Filter filter) {
  const double scale = double(in_size) / out_size;
  const double filter_scale = std::max(scale, 1.0);  // widen the filter when shrinking
  const double support = filter_support(filter) * filter_scale;

  WeightTable table;
  table.stride = std::min(in_size, int(std::ceil(support)) * 2 + 2);
  table.first.resize(out_size);
  table.count.resize(out_size);
  table.weights.assign(std::size_t(out_size) * table.stride, 0);

  std::vector<double> real(in_size, 0.0);  // the current output's weights by input index
  for (int out = 0; out < out_size; ++out) {
    const double centre = (out + 0.5) * scale;
    const int begin = int(std::floor(centre - support + 0.5));
    const int end = int(std::floor(centre + support + 0.5));
    int low = in_size;
    int high = -1;
    double total = 0.0;
    for (int k = begin; k < end; ++k) {
      const double weight = filter_value(filter, (k - centre + 0.5) / filter_scale);
      if (weight != 0.0) {
        const int index = mirrored(k, in_size);
        real[index] += weight;
        total += weight;
        low = std::min(low, index);
        high = std::max(high, index);
      }
    }
    if (high < low || total == 0.0) {  // no tap carries weight: take the nearest sample
      low = high = std::clamp(int(centre), 0, in_size - 1);
      real[low] = total = 1.0;
    }

    int16_t* weights = table.weights.data() + std::size_t(out) * table.stride;
    const int count = high - low + 1;
    int sum = 0;
    int largest = 0;
    for (int k = 0; k < count; ++k) {
      weights[k] = int16_t(
          std::clamp(std::lround(real[low + k] / total * WEIGHT_ONE), -WEIGHT_LIMIT, WEIGHT_LIMIT));
      sum += weights[k];
      if (weights[k] > weights[largest]) {
        largest = k;
      }
    }
    weights[largest] = int16_t(weights[largest] + WEIGHT_ONE - sum);
    std::fill(real.begin() + low, real.begin() + high + 1, 0.0);
    table.first[out] = low;
    table.count[out] = count;
  }
  return table;
}

inline uint8_t clamp_byte(int value) {
  return uint8_t(std::clamp(value, 0, 255));
}

// Sample-by-sample kernels, used for single-channel images and where SSE2 is missing. `Channels`
// is 1 (bytes) or 4 (premultiplied ARGB32 words; colour is kept at or below alpha).
template <int Channels>
struct ScalarKernel {
  // Weighted sum of `count` samples, `step` samples apart, starting at `samples`.
  static void accumulate(const uchar* samples, std::ptrdiff_t step_bytes, const int16_t* weights,
                         int count, uchar* out) {
    if constexpr (Channels == 1) {
      int sum = WEIGHT_ROUNDING;
      for (int k = 0; k < count; ++k) {
        sum += weights[k] * samples[k * step_bytes];
      }
      *out = clamp_byte(sum >> WEIGHT_BITS);
    } else {
      int sum[4] = {WEIGHT_ROUNDING, WEIGHT_ROUNDING, WEIGHT_ROUNDING, WEIGHT_ROUNDING};
      for (int k = 0; k < count; ++k) {
        uint32_t pixel;
        std::memcpy(&pixel, samples + k * step_bytes, 4);
        for (int c = 0; c < 4; ++c) {
          sum[c] += weights[k] * int((pixel >> (8 * c)) & 0xFF);
        }
      }
      const int alpha = clamp_byte(sum[3] >> WEIGHT_BITS);
      uint32_t pixel = uint32_t(alpha) << 24;
      for (int c = 0; c < 3; ++c) {
        pixel |= uint32_t(std::clamp(sum[c] >> WEIGHT_BITS, 0, alpha)) << (8 * c);
      }
      std::memcpy(out, &pixel, 4);
    }
  }

  static void horizontal(const uchar* in_first, const uchar* in_second, uchar* out_first,
                         uchar* out_second, const WeightTable& table) {
    for (std::size_t x = 0; x < table.first.size(); ++x) {
      const std::ptrdiff_t offset = std::ptrdiff_t(table.first[x]) * Channels;
      accumulate(in_first + offset, Channels, table.of(int(x)), table.count[x],
                 out_first + x * Channels);
      accumulate(in_second + offset, Channels, table.of(int(x)), table.count[x],
                 out_second + x * Channels);
    }
  }

  static void vertical(const uchar* in, std::ptrdiff_t in_stride, uchar* out, int width,
                       const int16_t* weights, int count) {
    for (int x = 0; x < width; ++x) {
      accumulate(in + std::ptrdiff_t(x) * Channels, in_stride, weights, count,
                 out + std::ptrdiff_t(x) * Channels);
    }
  }
};

#ifdef CL_IMAGING_SSE2
// Premultiplied ARGB32 with SSE2: two taps at a time, the four channels of a pixel in the four
// 32-bit lanes of one multiply-add.
struct Sse2Kernel {
  static __m128i weight_pair(int16_t first, int16_t second) {
    return _mm_set1_epi32(int32_t(uint16_t(first)) | int32_t(uint32_t(uint16_t(second)) << 16));
  }

  // 16-bit lanes (b0 b1 g0 g1 r0 r1 a0 a1) of two pixels, ready for a multiply-add.
  static __m128i interleave(uint32_t first, uint32_t second) {
    const __m128i bytes =
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(first)), _mm_cvtsi32_si128(int(second)));
    return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
  }

  // 16-bit channels clamped to 0..255 with colour at or below alpha, packed back to bytes.
  static __m128i pack(__m128i sum_low, __m128i sum_high) {
    __m128i channels = _mm_packs_epi32(_mm_srai_epi32(sum_low, WEIGHT_BITS),
                                       _mm_srai_epi32(sum_high, WEIGHT_BITS));
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(channels, 0xFF), 0xFF);
    channels = _mm_min_epi16(channels, alpha);
    return _mm_packus_epi16(channels, channels);
  }

  // Two rows at once share the weight loads and the loop overhead.
  static void horizontal(const uchar* in_first, const uchar* in_second, uchar* out_first,
                         uchar* out_second, const WeightTable& table) {
    const auto* first_row = reinterpret_cast<const uint32_t*>(in_first);
    const auto* second_row = reinterpret_cast<const uint32_t*>(in_second);
    auto* first_out = reinterpret_cast<uint32_t*>(out_first);
    auto* second_out = reinterpret_cast<uint32_t*>(out_second);
    for (std::size_t x = 0; x < table.first.size(); ++x) {
      const uint32_t* first = first_row + table.first[x];
      const uint32_t* second = second_row + table.first[x];
      const int16_t* weights = table.of(int(x));
      const int count = table.count[x];
      __m128i first_sum = _mm_set1_epi32(WEIGHT_ROUNDING);
      __m128i second_sum = first_sum;
      for (int k = 0; k < count; k += 2) {
        const bool pair = k + 1 < count;
        const __m128i weight = weight_pair(weights[k], pair ? weights[k + 1] : 0);
        first_sum = _mm_add_epi32(
            first_sum, _mm_madd_epi16(interleave(first[k], pair ? first[k + 1] : 0), weight));
        second_sum = _mm_add_epi32(
            second_sum, _mm_madd_epi16(interleave(second[k], pair ? second[k + 1] : 0), weight));
      }
      const __m128i packed = pack(first_sum, second_sum);
      first_out[x] = uint32_t(_mm_cvtsi128_si32(packed));
      second_out[x] = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(packed, 4)));
    }
  }

  static void vertical(const uchar* in, std::ptrdiff_t in_stride, uchar* out_bytes, int width,
                       const int16_t* weights, int count) {
    auto* out = reinterpret_cast<uint32_t*>(out_bytes);
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    // Two pixels per step: the same taps for every pixel of the row.
    for (; x + 1 < width; x += 2) {
      __m128i sum_low = _mm_set1_epi32(WEIGHT_ROUNDING);
      __m128i sum_high = sum_low;
      const uchar* column = in + std::ptrdiff_t(x) * 4;
      int k = 0;
      for (; k < count; k += 2) {
        const __m128i upper = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(column));
        const __m128i lower =
            k + 1 < count ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(column + in_stride))
                          : zero;
        const __m128i pairs = _mm_unpacklo_epi8(upper, lower);
        const __m128i weight = weight_pair(weights[k], k + 1 < count ? weights[k + 1] : 0);
        sum_low = _mm_add_epi32(sum_low, _mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), weight));
        sum_high = _mm_add_epi32(sum_high, _mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), weight));
        column += 2 * in_stride;
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), pack(sum_low, sum_high));
    }
    if (x < width) {
      ScalarKernel<4>::accumulate(in + std::ptrdiff_t(x) * 4, in_stride, weights, count,
                                  reinterpret_cast<uchar*>(out + x));
    }
  }
};
using ColourKernel = Sse2Kernel;
#else
using ColourKernel = ScalarKernel<4>;
#endif

template <class Kernel>
QImage horizontal_pass(const QImage& in, int width, Filter filter) {
  const WeightTable table = make_weights(in.width(), width, filter);
  QImage out(width, in.height(), in.format());
  for (int y = 0; y < in.height(); y += 2) {
    const int second = std::min(y + 1, in.height() - 1);  // an odd last row is done twice
    Kernel::horizontal(in.constScanLine(y), in.constScanLine(second), out.scanLine(y),
                       out.scanLine(second), table);
  }
  return out;
}

template <class Kernel>
QImage vertical_pass(const QImage& in, int height, Filter filter) {
  const WeightTable table = make_weights(in.height(), height, filter);
  QImage out(in.width(), height, in.format());
  for (int y = 0; y < height; ++y) {
    Kernel::vertical(in.constScanLine(table.first[y]), in.bytesPerLine(), out.scanLine(y),
                     in.width(), table.of(y), table.count[y]);
  }
  return out;
}

template <class Kernel>
QImage resample_with(QImage image, int width, int height, Filter filter) {
  if (image.width() != width) {
    image = horizontal_pass<Kernel>(image, width, filter);
  }
  if (image.height() != height) {
    image = vertical_pass<Kernel>(image, height, filter);
  }
  return image;
}

// ---------------------------------------------------------------------------------------------
// Compositing on premultiplied ARGB32 words, two channels per 32-bit multiply.

inline uint32_t byte_mul(uint32_t pixel, uint32_t factor) {
  uint32_t red_blue = (pixel & 0xFF00FF) * factor;
  red_blue = ((red_blue + ((red_blue >> 8) & 0xFF00FF) + 0x800080) >> 8) & 0xFF00FF;
  uint32_t alpha_green = ((pixel >> 8) & 0xFF00FF) * factor;
  alpha_green = (alpha_green + ((alpha_green >> 8) & 0xFF00FF) + 0x800080) & 0xFF00FF00;
  return alpha_green | red_blue;
}

inline uint32_t source_over(uint32_t source, uint32_t destination) {
  return source + byte_mul(destination, 255 - (source >> 24));
}

// The part of `source_size` placed at `offset` that lies inside `bounds`, in destination pixels.
QRect clipped(QSize bounds, QSize source_size, QPoint offset) {
  return QRect(offset, source_size).intersected(QRect(QPoint(0, 0), bounds));
}

void make_premultiplied(QImage& image) {
  if (image.format() != QImage::Format_ARGB32_Premultiplied) {
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
  }
}

// ---------------------------------------------------------------------------------------------
// Rotation

// Keys cubic (a = -0.5) weights of the four samples around a position whose fraction is `t`.
struct CubicWeights {
  float w[4];

  explicit CubicWeights(float t) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    w[0] = 0.5f * (-t3 + 2.0f * t2 - t);
    w[1] = 1.5f * t3 - 2.5f * t2 + 1.0f;
    w[2] = 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
    w[3] = 0.5f * (t3 - t2);
  }
};

// The four channels of a premultiplied pixel as floats, for weighted sums.
#ifdef CL_IMAGING_SSE2
class Channels {
 public:
  Channels() : value_(_mm_setzero_ps()) {}
  explicit Channels(uint32_t pixel) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(int(pixel));
    value_ = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
  }
  void add(const Channels& other, float weight) {
    value_ = _mm_add_ps(value_, _mm_mul_ps(other.value_, _mm_set1_ps(weight)));
  }
  // Rounded, clamped to 0..255, colour at or below alpha.
  uint32_t to_pixel() const {
    __m128i channels = _mm_cvtps_epi32(value_);
    channels = _mm_packs_epi32(channels, channels);
    const __m128i alpha = _mm_shufflelo_epi16(channels, 0xFF);
    channels = _mm_min_epi16(channels, alpha);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(channels, channels)));
  }

 private:
  __m128 value_;
};
#else
class Channels {
 public:
  Channels() = default;
  explicit Channels(uint32_t pixel) {
    for (int c = 0; c < 4; ++c) {
      value_[c] = float((pixel >> (8 * c)) & 0xFF);
    }
  }
  void add(const Channels& other, float weight) {
    for (int c = 0; c < 4; ++c) {
      value_[c] += other.value_[c] * weight;
    }
  }
  uint32_t to_pixel() const {
    const int alpha = std::clamp(int(std::lround(value_[3])), 0, 255);
    uint32_t pixel = uint32_t(alpha) << 24;
    for (int c = 0; c < 3; ++c) {
      pixel |= uint32_t(std::clamp(int(std::lround(value_[c])), 0, alpha)) << (8 * c);
    }
    return pixel;
  }

 private:
  float value_[4] = {0, 0, 0, 0};
};
#endif

// Bicubic samples of a premultiplied image; pixels outside it are transparent.
class BicubicSampler {
 public:
  explicit BicubicSampler(const QImage& image)
      : bits_(image.constBits()),
        stride_(image.bytesPerLine()),
        width_(image.width()),
        height_(image.height()) {}

  // Whether (x, y) is close enough to the image for any tap to fall inside it.
  bool reaches(float x, float y) const {
    return x > -2.0f && y > -2.0f && x < float(width_) + 1.0f && y < float(height_) + 1.0f;
  }

  // Only for points that reach() the image.
  uint32_t sample(float x, float y) const {
    // Truncation of a positive value is floor(); reach() keeps x and y above -2.
    const int column_base = int(x + 2.0f) - 2;
    const int row_base = int(y + 2.0f) - 2;
    const CubicWeights across(x - float(column_base));
    const CubicWeights down(y - float(row_base));
    const int left = column_base - 1;
    const int top = row_base - 1;
    if (left >= 0 && top >= 0 && left + 3 < width_ && top + 3 < height_) {
      Channels sum;
      for (int j = 0; j < 4; ++j) {
        const uint32_t* taps = line(top + j) + left;
        Channels row_sum;
        for (int i = 0; i < 4; ++i) {
          row_sum.add(Channels(taps[i]), across.w[i]);
        }
        sum.add(row_sum, down.w[j]);
      }
      return sum.to_pixel();
    }
    Channels sum;
    for (int j = 0; j < 4; ++j) {
      const int row = top + j;
      if (row < 0 || row >= height_) {
        continue;
      }
      Channels row_sum;
      for (int i = 0; i < 4; ++i) {
        const int column = left + i;
        if (column >= 0 && column < width_) {
          row_sum.add(Channels(line(row)[column]), across.w[i]);
        }
      }
      sum.add(row_sum, down.w[j]);
    }
    return sum.to_pixel();
  }

 private:
  const uint32_t* line(int row) const {
    return reinterpret_cast<const uint32_t*>(bits_ + std::ptrdiff_t(row) * stride_);
  }

  const uchar* bits_;
  std::ptrdiff_t stride_;
  int width_;
  int height_;
};

// `degrees` in radians as the render writes the angle of its rotate filter: six decimals, so the
// preview turns by exactly the render's angle. A non-finite angle is no turn.
double render_radians(double degrees) {
  if (!std::isfinite(degrees)) {
    return 0.0;
  }
  return QString::number(degrees * std::numbers::pi / 180.0, 'f', 6).toDouble();
}

}  // namespace

void require_regular_file(const QString& path) {
  if (const QFileInfo info(path); info.exists() && !info.isFile()) {
    throw ImageDecodeError(QStringLiteral("Não foi possível abrir a imagem \"%1\": não é um "
                                          "arquivo comum.")
                               .arg(QDir::toNativeSeparators(path)));
  }
}

QImage load_image(const QString& path) {
  require_regular_file(path);
  // Decoded from a copy in memory: the user's file is open only while its bytes are read, and
  // even then may be replaced or deleted.
  const std::optional<QByteArray> bytes = paths::read_shared(path);
  if (!bytes) {
    throw ImageDecodeError(
        QStringLiteral("Não foi possível abrir a imagem \"%1\": %2.")
            .arg(QDir::toNativeSeparators(path),
                 decode_failure_reason(QFileInfo::exists(path) ? QImageReader::DeviceError
                                                               : QImageReader::FileNotFoundError)));
  }
  QBuffer buffer;
  buffer.setData(*bytes);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // The reader refuses pictures whose decoded pixels exceed its limit, and says no more than
  // "invalid data": the size, read from the header, tells the user what is wrong.
  const QSize size = reader.size();
  const qint64 limit_mb = QImageReader::allocationLimit();
  if (size.isValid() && limit_mb > 0 &&
      static_cast<qint64>(size.width()) * size.height() * 4 > limit_mb * 1024 * 1024) {
    throw ImageDecodeError(
        QStringLiteral("A imagem \"%1\" é grande demais para ler (%2×%3 pixels; o limite é de "
                       "%4 MB).")
            .arg(QDir::toNativeSeparators(path))
            .arg(size.width())
            .arg(size.height())
            .arg(limit_mb));
  }
  QImage image = reader.read();
  if (image.isNull()) {
    throw ImageDecodeError(
        QStringLiteral("Não foi possível abrir a imagem \"%1\": %2.")
            .arg(QDir::toNativeSeparators(path), decode_failure_reason(reader.error())));
  }
  return image.hasAlphaChannel() ? premultiplied(image)
                                 : image.convertToFormat(QImage::Format_RGB32);
}

QImage premultiplied(const QImage& image) {
  if (image.format() == QImage::Format_ARGB32_Premultiplied) {
    return image;
  }
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage resample(const QImage& image, int width, int height, Filter filter) {
  width = std::max(1, width);
  height = std::max(1, height);
  if (image.isNull()) {
    QImage empty(width, height, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    return empty;
  }
  if (is_single_channel(image)) {
    return resample_with<ScalarKernel<1>>(image, width, height, filter);
  }
  return resample_with<ColourKernel>(premultiplied(image), width, height, filter);
}

QImage resample(const QImage& image, QSize size, Filter filter) {
  return resample(image, size.width(), size.height(), filter);
}

QSize rotated_size(QSize size, double degrees) {
  const double radians = render_radians(degrees);
  // ffmpeg takes the sine and cosine in single precision; near a half that decides the size.
  const double c = std::abs(float(std::cos(radians)));
  const double s = std::abs(float(std::sin(radians)));
  const int width = int(std::floor(size.width() * c + size.height() * s + 0.5));
  const int height = int(std::floor(size.width() * s + size.height() * c + 0.5));
  return {std::max(1, width), std::max(1, height)};
}

QImage rotate(const QImage& image, double degrees) {
  if (!std::isfinite(degrees)) {
    degrees = 0.0;
  }
  const QImage source = premultiplied(image);
  if (std::fmod(degrees, 90.0) == 0.0) {
    // Quarter turns move whole pixels; no interpolation needed.
    return source.transformed(QTransform().rotate(degrees));
  }
  const QSize size = rotated_size(source.size(), degrees);
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  const BicubicSampler sampler(source);
  const double radians = render_radians(degrees);
  const float c = float(std::cos(radians));
  const float s = float(std::sin(radians));
  const float source_cx = (source.width() - 1) / 2.0f;
  const float source_cy = (source.height() - 1) / 2.0f;
  const float out_cx = (size.width() - 1) / 2.0f;
  const float out_cy = (size.height() - 1) / 2.0f;
  for (int j = 0; j < size.height(); ++j) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(j));
    const float dy = j - out_cy;
    for (int i = 0; i < size.width(); ++i) {
      // Inverse mapping: the source point that lands on this pixel after a clockwise turn.
      const float dx = i - out_cx;
      const float x = source_cx + c * dx + s * dy;
      const float y = source_cy - s * dx + c * dy;
      line[i] = sampler.reaches(x, y) ? sampler.sample(x, y) : 0u;
    }
  }
  return out;
}

void composite(QImage& destination, const QImage& source_image, QPoint offset, double opacity) {
  const uint32_t factor = uint32_t(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0));
  if (factor == 0 || source_image.isNull() || destination.isNull()) {
    return;
  }
  make_premultiplied(destination);
  const QImage source = premultiplied(source_image);
  const QRect area = clipped(destination.size(), source.size(), offset);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(source.constScanLine(y - offset.y())) +
                     (area.left() - offset.x());
    auto* out = reinterpret_cast<uint32_t*>(destination.scanLine(y)) + area.left();
    for (int x = 0; x < area.width(); ++x) {
      const uint32_t pixel = factor == 255 ? in[x] : byte_mul(in[x], factor);
      const uint32_t alpha = pixel >> 24;
      if (alpha == 255) {
        out[x] = pixel;
      } else if (alpha != 0) {
        out[x] = source_over(pixel, out[x]);
      }
    }
  }
}

void paste(QImage& destination, const QImage& source_image, QPoint offset) {
  if (source_image.isNull() || destination.isNull()) {
    return;
  }
  make_premultiplied(destination);
  const QImage source = premultiplied(source_image);
  const QRect area = clipped(destination.size(), source.size(), offset);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    std::memcpy(destination.scanLine(y) + std::ptrdiff_t(area.left()) * 4,
                source.constScanLine(y - offset.y()) + std::ptrdiff_t(area.left() - offset.x()) * 4,
                std::size_t(area.width()) * 4);
  }
}

void clear(QImage& image, QRect area) {
  if (image.isNull()) {
    return;
  }
  make_premultiplied(image);
  area = area.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    std::memset(image.scanLine(y) + std::ptrdiff_t(area.left()) * 4, 0,
                std::size_t(area.width()) * 4);
  }
}

QImage crop(const QImage& image, QRect area) {
  QImage out(std::max(1, area.width()), std::max(1, area.height()),
             QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  paste(out, image, -area.topLeft());
  return out;
}

}  // namespace cadrilumen::imaging
