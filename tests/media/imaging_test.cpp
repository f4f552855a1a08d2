/*
 * Checks the picture operations behind the preview: resampling, rotation, compositing, pasting,
 * clearing, cropping and decoding. Inputs are small synthetic images whose results can be worked
 * out by hand, read back as raw premultiplied pixels through a few helpers. Where a result has to
 * agree with ffmpeg, the test runs ffmpeg on the same picture and compares sizes or pixels.
 * Premultiplied colour runs through much of it: a channel holds colour times alpha and so does not
 * exceed the alpha.
 */
#include "media/imaging.h"

#include "fixtures.h"
#include "media/process.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace cadrilumen::imaging {
namespace {

using namespace std::chrono_literals;

constexpr Filter ALL_FILTERS[] = {Filter::Bilinear, Filter::Bicubic, Filter::Lanczos};

const char* filter_name(Filter filter) {
  switch (filter) {
    case Filter::Bilinear:
      return "bilinear";
    case Filter::Bicubic:
      return "bicubic";
    case Filter::Lanczos:
      return "lanczos";
  }
  return "?";
}

// fill() stores the value as it is, without converting it, so the caller must pass a colour that
// is already premultiplied, with no channel above the alpha.
QImage solid(int width, int height, QRgb premultiplied_pixel) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(premultiplied_pixel);
  return image;
}

// Reads the stored 32 bits directly, because QImage::pixel() would undo the premultiplication. The
// image must have a 32-bit format and x and y must lie inside it; nothing here checks either.
QRgb pixel(const QImage& image, int x, int y) {
  return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
}

// Largest difference of any channel between every pixel of `image` and `expected`.
int largest_difference(const QImage& image, QRgb expected) {
  int largest = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb value = pixel(image, x, y);
      largest = std::max({largest, std::abs(qRed(value) - qRed(expected)),
                          std::abs(qGreen(value) - qGreen(expected)),
                          std::abs(qBlue(value) - qBlue(expected)),
                          std::abs(qAlpha(value) - qAlpha(expected))});
    }
  }
  return largest;
}

// ----------------------------------------------------------------------------------------------
// Resampling

TEST(Resample, ConstantImageStaysExactlyConstantUnderEveryFilterAndSize) {
  // A weighted mean of equal pixels is that pixel, whatever the filter. Weights that did not add
  // up to exactly one, or a rounding slip, would show as a difference of 1 or more.
  const QRgb colour = qRgba(100, 50, 25, 128);  // premultiplied, half transparent
  const QSize sizes[][2] = {
      {{1080, 1920}, {394, 700}}, {{100, 60}, {333, 71}}, {{37, 53}, {1, 1}},
      {{1, 1}, {45, 13}},         {{64, 64}, {63, 65}},   {{5, 400}, {400, 5}},
  };
  for (const Filter filter : ALL_FILTERS) {
    for (const auto& [from, to] : sizes) {
      const QImage out = resample(solid(from.width(), from.height(), colour), to, filter);
      ASSERT_EQ(out.size(), to) << filter_name(filter);
      EXPECT_EQ(largest_difference(out, colour), 0)
          << filter_name(filter) << " " << from.width() << "x" << from.height() << " -> "
          << to.width() << "x" << to.height();
    }
  }
}

TEST(Resample, OnePixelCheckerboardShrunkFourTimesBecomesUniformGrey) {
  // Each output pixel covers 4 x 4 source pixels, half of them white. A filter that did not widen
  // its reach when shrinking would pick a few source pixels and could give uneven or wrong grey.
  QImage board(256, 192, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < board.height(); ++y) {
    for (int x = 0; x < board.width(); ++x) {
      board.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    }
  }
  for (const Filter filter : ALL_FILTERS) {
    const QImage out = resample(board, 64, 48, filter);
    ASSERT_EQ(out.size(), QSize(64, 48));
    // Grey 127.5: 127 and 128 are both exact, so allow 2 around them.
    EXPECT_LE(largest_difference(out, qRgb(128, 128, 128)), 2) << filter_name(filter);
    // Together with the line above this leaves 126 to 129 for each colour channel, the overlap of
    // 126..130 and 125..129.
    EXPECT_LE(largest_difference(out, qRgb(127, 127, 127)), 2) << filter_name(filter);
  }
}

// The source is not premultiplied. Filtering it in that form would mix red with the black of the
// transparent pixels: at half coverage red and alpha would both be about 128, and premultiplying
// afterwards would halve red to 64, a dark rim.
TEST(Resample, OpaqueSquareOnTransparencyKeepsItsColourAtTheEdges) {
  QImage image(120, 90, QImage::Format_ARGB32);
  image.fill(qRgba(0, 0, 0, 0));
  for (int y = 37; y < 59; ++y) {
    for (int x = 41; x < 67; ++x) {
      image.setPixel(x, y, qRgba(255, 0, 0, 255));
    }
  }
  for (const Filter filter : ALL_FILTERS) {
    for (const QSize size : {QSize(37, 29), QSize(250, 170)}) {
      const QImage out = resample(image, size, filter);
      int partial = 0;
      for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
          const QRgb value = pixel(out, x, y);
          // Premultiplied red: red equals alpha, no darkening, no other colour.
          ASSERT_EQ(qRed(value), qAlpha(value)) << filter_name(filter) << " at " << x << "," << y;
          ASSERT_EQ(qGreen(value), 0);
          ASSERT_EQ(qBlue(value), 0);
          partial += qAlpha(value) > 0 && qAlpha(value) < 255;
        }
      }
      EXPECT_GT(partial, 0) << "the edges are filtered, not cut";
    }
  }
}

TEST(Resample, OutputSizeIsAlwaysExact) {
  const QImage source = solid(97, 61, qRgba(10, 20, 30, 255));
  const QSize sizes[] = {{1, 1}, {1, 61}, {97, 1}, {2, 3}, {96, 62}, {500, 7}, {13, 999}};
  for (const Filter filter : ALL_FILTERS) {
    for (const QSize size : sizes) {
      EXPECT_EQ(resample(source, size, filter).size(), size) << filter_name(filter);
    }
  }
  // The smallest possible case, with no neighbour on any side for a filter to read.
  EXPECT_EQ(resample(solid(1, 1, 0xFF000000u), 1, 1).size(), QSize(1, 1));
  EXPECT_EQ(resample(source, 0, -4).size(), QSize(1, 1)) << "sizes below 1 become 1";
}

TEST(Resample, AverageColourSurvivesShrinkingToOnePixel) {
  // Left half black, right half white: every filter gives the mean.
  QImage image(64, 8, QImage::Format_RGB32);
  for (int x = 0; x < 64; ++x) {
    for (int y = 0; y < 8; ++y) {
      image.setPixel(x, y, x < 32 ? 0xFF000000u : 0xFFFFFFFFu);
    }
  }
  for (const Filter filter : ALL_FILTERS) {
    EXPECT_LE(largest_difference(resample(image, 1, 1, filter), qRgb(128, 128, 128)), 1)
        << filter_name(filter);
  }
}

TEST(Resample, GreyscaleStaysOneChannel) {
  QImage mask(80, 80, QImage::Format_Grayscale8);
  mask.fill(0);
  for (int y = 20; y < 60; ++y) {
    std::fill_n(mask.scanLine(y) + 20, 40, uchar(255));
  }
  // Four source pixels make one, so the white square 20..59 lands on 5..14. Pixel 10 lies deep
  // inside and must be exactly 255; pixel 5 lies on the rim, where the filter also reaches into
  // the black and gives a value between.
  const QImage out = resample(mask, 20, 20, Filter::Lanczos);
  ASSERT_EQ(out.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(out.constScanLine(10)[10], 255);
  EXPECT_EQ(out.constScanLine(0)[0], 0);
  const uchar edge = out.constScanLine(10)[5];
  EXPECT_GT(edge, 0);
  EXPECT_LT(edge, 255);
}

TEST(Resample, StretchedColumnKeepsEachRowsColour) {
  QImage column(1, 4, QImage::Format_RGB32);
  const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9)};
  for (int y = 0; y < 4; ++y) {
    column.setPixel(0, y, colours[y]);
  }
  // Only the width changes, from 1 to 50. The rows must pass through untouched, so mixing with a
  // neighbouring row would show at once.
  const QImage out = resample(column, 50, 4, Filter::Bilinear);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(largest_difference(out.copy(0, y, 50, 1), colours[y]), 0);
  }
}

// ----------------------------------------------------------------------------------------------
// Rotation

TEST(Rotate, QuarterTurnSwapsTheSizeAndTurnsClockwise) {
  // The factors keep the channels below 256 (39 x 6 = 234, 19 x 12 = 228) and give each pixel its
  // own colour, so a misplaced pixel cannot go unnoticed.
  QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      image.setPixel(x, y, qRgba(x * 6, y * 12, 0, 255));
    }
  }
  const QImage out = rotate(image, 90.0);
  ASSERT_EQ(out.size(), QSize(20, 40));
  // Clockwise: the source's top-left corner ends at the top-right.
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      // Exact equality: a quarter turn only moves pixels, from x, y to 19 - y, x, and an
      // interpolated result would not match.
      ASSERT_EQ(pixel(out, 19 - y, x), pixel(image, x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(pixel(rotate(image, -90.0), 0, 0), pixel(image, 39, 0));
  EXPECT_EQ(pixel(rotate(image, 180.0), 0, 0), pixel(image, 39, 19));
  EXPECT_EQ(rotate(image, 270.0), rotate(image, -90.0));
  EXPECT_EQ(rotate(image, 360.0), image);
}

TEST(Rotate, FifteenDegreesEnlargesToTheBoundingBoxWithTransparentCorners) {
  const QImage mark = solid(400, 120, 0xFFFFFFFFu);
  const QImage out = rotate(mark, 15.0);
  // 400 cos 15 + 120 sin 15 = 417.4; 400 sin 15 + 120 cos 15 = 219.4
  ASSERT_EQ(out.size(), QSize(417, 219));
  for (const QPoint corner : {QPoint(0, 0), QPoint(416, 0), QPoint(0, 218), QPoint(416, 218)}) {
    EXPECT_EQ(pixel(out, corner.x(), corner.y()), 0u) << corner.x() << "," << corner.y();
  }
  EXPECT_EQ(pixel(out, 208, 109), 0xFFFFFFFFu);
  // Clockwise: the mark's left end lies higher than its right end.
  EXPECT_EQ(qAlpha(pixel(out, 35, 62)), 255);
  EXPECT_EQ(qAlpha(pixel(out, 35, 156)), 0);
  EXPECT_EQ(qAlpha(pixel(out, 382, 156)), 255);
  EXPECT_EQ(qAlpha(pixel(out, 382, 62)), 0);
}

TEST(Rotate, NonFiniteAngleIsNoTurn) {
  const QImage mark = solid(40, 20, 0xFF336699u);
  // Without a guard, sine and cosine of these values are NaN, and the size worked out from them
  // would be meaningless.
  for (const double angle :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(rotated_size(mark.size(), angle), mark.size()) << angle;
    EXPECT_EQ(rotate(mark, angle), mark) << angle;
  }
}

// `image` rotated by ffmpeg's rotate filter with the canvas grown to the bounding box.
QImage ffmpeg_rotate(const QTemporaryDir& dir, const QImage& image, double degrees) {
  const QString in = dir.filePath(QStringLiteral("in.png"));
  const QString out = dir.filePath(QStringLiteral("out.png"));
  EXPECT_TRUE(image.save(in));
  // Six decimals, the form in which the render writes the angle, so that ffmpeg works with the
  // same rounded value. arg() replaces all three %1 with this one text, and the filter turns by
  // the angle that it also sizes the canvas for.
  const QString radians = QString::number(degrees * std::numbers::pi / 180.0, 'f', 6);
  const ProcessResult result = run_process(
      {fixtures::system_ffmpeg(), QStringLiteral("-v"), QStringLiteral("error"),
       QStringLiteral("-y"), QStringLiteral("-i"), in, QStringLiteral("-vf"),
       QStringLiteral("format=rgba,rotate=%1:c=none:ow=rotw(%1):oh=roth(%1)").arg(radians), out},
      30s);
  // A failure here does not stop the helper. It then returns what it can load, possibly a null
  // image, and the caller's size comparison fails as well.
  EXPECT_EQ(result.exit_code, 0) << result.std_err.toStdString();
  return QImage(out).convertToFormat(QImage::Format_ARGB32);
}

TEST(Rotate, CanvasSizeMatchesFfmpegsRotateFilter) {
  QTemporaryDir dir;
  const struct {
    QSize size;
    double degrees;
  } cases[] = {{{400, 120}, 15.0},
               {{119, 37}, -30.0},
               {{64, 64}, 45.0},
               {{90, 31}, 100.0},
               {{50, 20}, 200.0},
               {{33, 77}, 3.0},
               // Sides within a millionth of a half: the angle as the render writes it (six
               // decimals of a radian) and ffmpeg's single-precision sine and cosine decide.
               {{72, 21}, 2.0},
               {{83, 27}, 166.6},
               {{102, 25}, -100.1},
               {{106, 26}, 174.8}};
  for (const auto& [size, degrees] : cases) {
    const QImage rotated =
        ffmpeg_rotate(dir, solid(size.width(), size.height(), 0xFFFFFFFFu), degrees);
    EXPECT_EQ(rotated_size(size, degrees), rotated.size()) << degrees;
  }
}

TEST(Rotate, LinesUpWithFfmpegsRotateFilter) {
  // A gradient turned the same way by both lands on the same pixels; ffmpeg interpolates
  // bilinearly and this code bicubically, so only small differences remain.
  QImage pattern(120, 40, QImage::Format_ARGB32);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 120; ++x) {
      pattern.setPixel(x, y, qRgba(x * 2, y * 6, 128, 255));
    }
  }
  QTemporaryDir dir;
  const QImage expected = ffmpeg_rotate(dir, pattern, 30.0);
  const QImage actual = rotate(pattern, 30.0).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(actual.size(), expected.size());
  long compared = 0;
  long difference = 0;
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      const QRgb a = actual.pixel(x, y);
      const QRgb e = expected.pixel(x, y);
      // Partly transparent pixels on the rim depend on the way of interpolating, so only those
      // opaque in both images count. Blue is constant in the pattern and therefore left out.
      if (qAlpha(a) == 255 && qAlpha(e) == 255) {
        ++compared;
        difference += std::abs(qRed(a) - qRed(e)) + std::abs(qGreen(a) - qGreen(e));
      }
    }
  }
  // Guards the average below: of the pattern's 4800 pixels more than 3000 must have been compared,
  // or a small difference would prove little.
  ASSERT_GT(compared, 3000);
  EXPECT_LT(double(difference) / compared, 3.0);
}

// ----------------------------------------------------------------------------------------------
// Compositing, paste, clear, crop

TEST(Composite, SourceOverWithOpacityAndClipping) {
  QImage canvas = solid(10, 10, qRgba(0, 0, 200, 255));
  QImage source = solid(4, 4, qRgba(100, 0, 0, 128));  // premultiplied half-transparent red
  // This white pixel falls at x = -1, outside the canvas. The next one, fully transparent, lands
  // on the canvas at 0, 8 and must leave it unchanged.
  source.setPixel(0, 0, qRgba(255, 255, 255, 255));
  source.setPixel(1, 0, 0u);

  composite(canvas, source, QPoint(-1, 8));
  // Only the part inside the canvas: source rows 0..1, columns 1..3.
  EXPECT_EQ(pixel(canvas, 0, 8), pixel(canvas, 0, 0)) << "transparent source pixel";
  const QRgb blended = pixel(canvas, 1, 8);
  // The source's red is premultiplied, so it is added as it is: 100 + 0. The canvas's blue is
  // weighted by what the source lets through: 200 x 127 / 255 = 99.6, within 1 of the integer 99.
  EXPECT_EQ(qRed(blended), 100);
  EXPECT_NEAR(qBlue(blended), 200 * 127 / 255, 1);
  EXPECT_EQ(qAlpha(blended), 255);
  EXPECT_EQ(pixel(canvas, 2, 9), blended);
  EXPECT_EQ(pixel(canvas, 3, 9), qRgba(0, 0, 200, 255)) << "right of the source";
  EXPECT_EQ(pixel(canvas, 2, 7), qRgba(0, 0, 200, 255)) << "above the source";

  QImage faded = solid(2, 1, qRgba(0, 0, 200, 255));
  // The opacity scales the whole white pixel to about 128, and half of the canvas's blue remains:
  // 128 + 100 = 228.
  composite(faded, solid(1, 1, qRgba(255, 255, 255, 255)), QPoint(1, 0), 0.5);
  EXPECT_EQ(pixel(faded, 0, 0), qRgba(0, 0, 200, 255));
  EXPECT_NEAR(qRed(pixel(faded, 1, 0)), 128, 1);
  EXPECT_NEAR(qBlue(pixel(faded, 1, 0)), 228, 1);

  QImage untouched = solid(3, 3, qRgba(1, 2, 3, 255));
  composite(untouched, solid(3, 3, 0xFFFFFFFFu), QPoint(0, 0), 0.0);
  // Placed at x = 3 on a canvas 3 pixels wide, the source lies wholly outside, so nothing may be
  // drawn or written past the row.
  composite(untouched, solid(3, 3, 0xFFFFFFFFu), QPoint(3, 0));
  EXPECT_EQ(largest_difference(untouched, qRgba(1, 2, 3, 255)), 0);
}

TEST(Composite, TransparentCanvasTakesTheSourceAndConvertsFormat) {
  // This format is not premultiplied, so composite() has to convert the caller's image in place;
  // code that keeps the canvas afterwards must expect the new format.
  QImage canvas(4, 4, QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  composite(canvas, solid(2, 2, qRgba(50, 60, 70, 128)), QPoint(1, 1));
  EXPECT_EQ(canvas.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(pixel(canvas, 1, 1), qRgba(50, 60, 70, 128));
  EXPECT_EQ(pixel(canvas, 0, 0), 0u);
}

TEST(Paste, ReplacesPixelsIncludingAlphaAndClips) {
  QImage canvas = solid(5, 5, 0xFFFFFFFFu);
  // Columns 3 and 4 and rows 0 and 1 are what remains inside. Blending onto the opaque white would
  // keep the alpha at 255; a paste must store the source's 20 instead.
  paste(canvas, solid(3, 3, qRgba(0, 0, 10, 20)), QPoint(3, -1));
  EXPECT_EQ(pixel(canvas, 3, 0), qRgba(0, 0, 10, 20));
  EXPECT_EQ(pixel(canvas, 4, 1), qRgba(0, 0, 10, 20));
  EXPECT_EQ(pixel(canvas, 4, 2), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(canvas, 2, 0), 0xFFFFFFFFu);
}

TEST(Clear, MakesTheClippedAreaTransparent) {
  QImage canvas = solid(6, 4, 0xFF102030u);
  // The area reaches far past the 6 x 4 canvas, so only columns 4 and 5 of rows 2 and 3 are
  // cleared.
  clear(canvas, QRect(4, 2, 10, 10));
  EXPECT_EQ(pixel(canvas, 5, 3), 0u);
  EXPECT_EQ(pixel(canvas, 4, 2), 0u);
  EXPECT_EQ(pixel(canvas, 3, 2), 0xFF102030u);
  EXPECT_EQ(pixel(canvas, 4, 1), 0xFF102030u);
}

TEST(Crop, HasTheAreasSizeWithTransparencyOutsideTheImage) {
  QImage image = solid(4, 4, 0xFF00FF00u);
  image.setPixel(3, 3, 0xFFFF0000u);
  // The output's origin is the source's 2, 2, so the red pixel at 3, 3 moves to 1, 1. Columns from
  // 2 and the row 2 of the output lie beyond the source and must be transparent, not left
  // undefined.
  const QImage out = crop(image, QRect(2, 2, 5, 3));
  ASSERT_EQ(out.size(), QSize(5, 3));
  EXPECT_EQ(pixel(out, 0, 0), 0xFF00FF00u);
  EXPECT_EQ(pixel(out, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(pixel(out, 2, 0), 0u);
  EXPECT_EQ(pixel(out, 0, 2), 0u);
}

// ----------------------------------------------------------------------------------------------
// Decoding

TEST(LoadImage, KeepsTransparencyOfPaletteAndGreyWithAlpha) {
  QTemporaryDir dir;
  QImage palette(4, 2, QImage::Format_Indexed8);
  palette.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 0, 0)});
  palette.fill(1);
  // In an indexed image setPixel takes a position in the colour table, so this stores the
  // transparent entry and not a colour.
  palette.setPixel(0, 0, 0);
  const QString palette_path = dir.filePath(QStringLiteral("palette.png"));
  ASSERT_TRUE(palette.save(palette_path));

  const QImage decoded = load_image(palette_path);
  EXPECT_EQ(decoded.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(qAlpha(decoded.pixel(0, 0)), 0);
  EXPECT_EQ(decoded.pixel(1, 0), qRgb(255, 0, 0));

  // Grey with alpha written by ffmpeg (Qt itself never writes that PNG type).
  const QString grey_path = dir.filePath(QStringLiteral("grey.png"));
  const ProcessResult made =
      run_process({fixtures::system_ffmpeg(), QStringLiteral("-v"), QStringLiteral("error"),
                   QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("color=gray@0.5:s=6x6,format=ya8"), QStringLiteral("-frames:v"),
                   QStringLiteral("1"), grey_path},
                  30s);
  ASSERT_EQ(made.exit_code, 0) << made.std_err.toStdString();
  const QImage grey = load_image(grey_path);
  EXPECT_NEAR(qAlpha(grey.pixel(3, 3)), 128, 1);
}

TEST(LoadImage, OpaqueFormatsAndTheFirstFrameOfAnAnimation) {
  QTemporaryDir dir;
  const QString jpeg =
      fixtures::make_picture(dir.filePath(QStringLiteral("a.jpg")), 16, 8, QColor(0, 0, 255));
  const QImage decoded = load_image(jpeg);
  EXPECT_EQ(decoded.format(), QImage::Format_RGB32);
  EXPECT_EQ(decoded.size(), QSize(16, 8));

  const QString webp = fixtures::make_picture(dir.filePath(QStringLiteral("a.webp")), 12, 10,
                                              QColor(0, 255, 0, 100));
  EXPECT_EQ(load_image(webp).size(), QSize(12, 10));

  // Two seconds of red then blue at one frame per second.
  const QString gif = dir.filePath(QStringLiteral("anim.gif"));
  // The two colours tell the frames apart: a loader that took the last frame would give blue. The
  // limits are loose because GIF stores a palette and the colours may shift a little.
  const ProcessResult made = run_process(
      {fixtures::system_ffmpeg(), QStringLiteral("-v"), QStringLiteral("error"),
       QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
       QStringLiteral("color=red:s=8x8:r=1:d=1"), QStringLiteral("-f"), QStringLiteral("lavfi"),
       QStringLiteral("-i"), QStringLiteral("color=blue:s=8x8:r=1:d=1"),
       QStringLiteral("-filter_complex"), QStringLiteral("[0:v][1:v]concat=n=2:v=1"), gif},
      30s);
  ASSERT_EQ(made.exit_code, 0) << made.std_err.toStdString();
  const QRgb first = load_image(gif).pixel(4, 4);
  EXPECT_GT(qRed(first), 200);
  EXPECT_LT(qBlue(first), 60);
}

TEST(LoadImage, UndecodableOrMissingFileRaisesAPortugueseMessage) {
  QTemporaryDir dir;
  const QString broken = dir.filePath(QStringLiteral("quebrada.png"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The PNG signature is right but no valid data follows, so recognising the file type is not
  // enough and the decoding itself has to fail.
  file.write("\x89PNG\r\n\x1a\n not really");
  file.close();
  try {
    load_image(broken);
    // Reached only when load_image returns normally; FAIL leaves the test at once.
    FAIL() << "no error";
  } catch (const ImageDecodeError& error) {
    // what() is read as UTF-8, since the message contains accented letters. It must also name the
    // file, so that the user can tell which picture is at fault.
    const QString message = QString::fromUtf8(error.what());
    EXPECT_TRUE(message.startsWith(QStringLiteral("Não foi possível abrir a imagem")))
        << error.what();
    EXPECT_TRUE(message.contains(QStringLiteral("quebrada.png")));
  }
  EXPECT_THROW(load_image(dir.filePath(QStringLiteral("ausente.png"))), ImageDecodeError);
}

}  // namespace
}  // namespace cadrilumen::imaging
