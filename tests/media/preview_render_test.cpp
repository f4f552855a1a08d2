// The preview against the real render: for a frame and a watermark, a generated clip is rendered
// by ffmpeg with the render's own command, and the preview composes the same source frame at full
// frame size. The mark must sit on the same pixels (measured on a lossless encode of the same
// graph) and the two pictures may differ only by the encoder's loss.
#include "fixtures.h"
#include "media/composition.h"
#include "media/filters.h"
#include "media/library.h"
#include "media/probe.h"
#include "media/textmark.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

namespace cadrilumen {
namespace {

// The luma plane of the frame at `seconds`, as ffmpeg decodes it (no colour conversion, so an
// edge stays on its own pixel).
QImage luma_at(const QString& video, double seconds, QSize size) {
  QProcess ffmpeg;
  ffmpeg.start(fixtures::system_ffmpeg(),
               {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                QStringLiteral("error"), QStringLiteral("-ss"), QString::number(seconds, 'f', 3),
                QStringLiteral("-i"), video, QStringLiteral("-frames:v"), QStringLiteral("1"),
                QStringLiteral("-pix_fmt"), QStringLiteral("gray"), QStringLiteral("-f"),
                QStringLiteral("rawvideo"), QStringLiteral("-")});
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
    return {};
  }
  const QByteArray bytes = ffmpeg.readAllStandardOutput();
  if (bytes.size() != qsizetype(size.width()) * size.height()) {
    return {};
  }
  QImage image(size, QImage::Format_Grayscale8);
  for (int y = 0; y < size.height(); ++y) {
    std::memcpy(image.scanLine(y), bytes.constData() + qsizetype(y) * size.width(), size.width());
  }
  return image;
}

// Luma of a composed RGB picture, with the render's BT.601 limited-range weights.
QImage luma_of(const QImage& picture) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  QImage luma(rgb.size(), QImage::Format_Grayscale8);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    uchar* out = luma.scanLine(y);
    for (int x = 0; x < rgb.width(); ++x) {
      out[x] = uchar(std::lround(
          16 + (65.481 * qRed(in[x]) + 128.553 * qGreen(in[x]) + 24.966 * qBlue(in[x])) / 255.0));
    }
  }
  return luma;
}

// The box of the pixels of `difference` above `threshold`.
QRect box_above(const QImage& difference, int threshold) {
  QRect box;
  for (int y = 0; y < difference.height(); ++y) {
    const uchar* line = difference.constScanLine(y);
    for (int x = 0; x < difference.width(); ++x) {
      if (line[x] > threshold) {
        box |= QRect(x, y, 1, 1);
      }
    }
  }
  return box;
}

// |a - b| per pixel.
QImage difference_of(const QImage& a, const QImage& b) {
  QImage out(a.size(), QImage::Format_Grayscale8);
  for (int y = 0; y < a.height(); ++y) {
    const uchar* pa = a.constScanLine(y);
    const uchar* pb = b.constScanLine(y);
    uchar* po = out.scanLine(y);
    for (int x = 0; x < a.width(); ++x) {
      po[x] = uchar(std::abs(int(pa[x]) - int(pb[x])));
    }
  }
  return out;
}

// The shift (dx, dy), each within ±`reach`, that lays `moved` best over `fixed` inside `box`:
// the least sum of absolute differences. Soft mark edges (a text's anti-aliasing, the two
// resamplers) change the sum a little; a mark placed a pixel off moves its minimum.
QPoint best_shift(const QImage& fixed, const QImage& moved, const QRect& box, int reach) {
  QPoint best;
  qint64 best_sum = -1;
  const QRect area = box.intersected(fixed.rect().adjusted(reach, reach, -reach, -reach));
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      qint64 sum = 0;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* pf = fixed.constScanLine(y + dy);
        const uchar* pm = moved.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) {
          sum += std::abs(int(pf[x + dx]) - int(pm[x]));
        }
      }
      if (best_sum < 0 || sum < best_sum) {
        best_sum = sum;
        best = QPoint(dx, dy);
      }
    }
  }
  return best;
}

// Mean absolute difference over R, G and B of every pixel.
double mean_abs_difference(const QImage& a, const QImage& b) {
  const QImage ra = a.convertToFormat(QImage::Format_RGB32);
  const QImage rb = b.convertToFormat(QImage::Format_RGB32);
  double total = 0;
  for (int y = 0; y < ra.height(); ++y) {
    const auto* pa = reinterpret_cast<const QRgb*>(ra.constScanLine(y));
    const auto* pb = reinterpret_cast<const QRgb*>(rb.constScanLine(y));
    for (int x = 0; x < ra.width(); ++x) {
      total += std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x])) +
               std::abs(qBlue(pa[x]) - qBlue(pb[x]));
    }
  }
  return total / (3.0 * ra.width() * ra.height());
}

struct Scene {
  const char* name;
  FrameConfig frame;
  WatermarkConfig wm;
};

class PreviewRenderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString path(const QString& name) const { return dir_.filePath(name); }

  // Renders `clip` with the render's command; `lossless` swaps the quality for a lossless one.
  QString render(const QString& clip, const Scene& scene, bool with_mark, bool lossless,
                 const QString& name) {
    const FFmpegTools tools = fixtures::system_tools();
    const MediaInfo media = probe(tools, clip);
    std::optional<WatermarkConfig> wm = scene.wm;
    wm->enabled = with_mark;
    EncodeConfig encode;
    if (lossless) {
      encode.extra_args = {QStringLiteral("-crf"), QStringLiteral("0")};
    }
    const QString out = path(name);
    QStringList args = build_command(tools, clip, out, scene.frame, wm, media, encode, false);
    const QString program = args.takeFirst();
    QProcess ffmpeg;
    ffmpeg.start(program, args);
    EXPECT_TRUE(ffmpeg.waitForFinished(120000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    return out;
  }

  // The whole comparison for one scene; prints the figures.
  void compare(const Scene& scene) {
    SCOPED_TRACE(scene.name);
    const FrameConfig& frame = scene.frame;
    const QSize canvas(frame.canvas_w, frame.canvas_h);
    // A clip of the window's size: the cover fit then scales nothing, in the render and in the
    // preview alike.
    const QString clip =
        fixtures::make_clip(path(QStringLiteral("clip.mp4")),
                            {.width = frame.w, .height = frame.h, .seconds = 2.0, .audio = {}});
    const QString still = path(QStringLiteral("still.png"));
    ASSERT_TRUE(fixtures::frame_at(clip, 1.0).save(still));

    WatermarkDescription mark;
    mark.image = *scene.wm.image;
    mark.manual = scene.wm.manual;
    mark.manual_x = scene.wm.manual_x;
    mark.manual_y = scene.wm.manual_y;
    mark.position = scene.wm.position;
    mark.opacity = scene.wm.opacity;
    mark.scale = scene.wm.scale;
    mark.rotation = scene.wm.rotation;
    mark.over_frame = scene.wm.over_frame;
    const Rect rect{frame.x, frame.y, frame.w, frame.h};
    const PreviewComposition with =
        compose_preview(frame.template_path, rect, canvas, still, QStringLiteral("#000000"),
                        frame.cut_window, mark);
    const PreviewComposition without = compose_preview(
        frame.template_path, rect, canvas, still, QStringLiteral("#000000"), frame.cut_window, {});
    ASSERT_EQ(with.image.size(), canvas);
    ASSERT_TRUE(with.watermark_box);

    // Where ffmpeg put the mark: the pixels a lossless encode of the same graph changes when the
    // mark is added.
    const QImage lossless_with =
        luma_at(render(clip, scene, true, true, QStringLiteral("lossless_with.mp4")), 1.0, canvas);
    const QImage lossless_without = luma_at(
        render(clip, scene, false, true, QStringLiteral("lossless_without.mp4")), 1.0, canvas);
    ASSERT_FALSE(lossless_with.isNull());
    ASSERT_FALSE(lossless_without.isNull());
    const QImage rendered_mark = difference_of(lossless_with, lossless_without);
    const QImage previewed_mark = difference_of(luma_of(with.image), luma_of(without.image));
    const QRect rendered = box_above(rendered_mark, 24);
    const QRect previewed = box_above(previewed_mark, 24);
    ASSERT_FALSE(rendered.isEmpty());
    EXPECT_TRUE(with.watermark_box->contains(rendered));
    const QRect box = with.watermark_box->intersected(QRect(QPoint(0, 0), canvas));
    EXPECT_EQ(best_shift(rendered_mark, previewed_mark, box, 3), QPoint(0, 0));

    // The lossy render against the preview of the same source frame.
    const QImage output =
        fixtures::frame_at(render(clip, scene, true, false, QStringLiteral("out.mp4")), 1.0);
    ASSERT_EQ(output.size(), canvas);
    const double difference = mean_abs_difference(output, with.image);
    EXPECT_LT(difference, 3.0);
    std::printf(
        "[ figures  ] %s: mark box %d,%d %dx%d; changed pixels rendered %d,%d %dx%d, "
        "previewed %d,%d %dx%d; mean absolute difference %.3f of 255\n",
        scene.name, with.watermark_box->x(), with.watermark_box->y(), with.watermark_box->width(),
        with.watermark_box->height(), rendered.x(), rendered.y(), rendered.width(),
        rendered.height(), previewed.x(), previewed.y(), previewed.width(), previewed.height(),
        difference);
  }

  QTemporaryDir dir_;
};

// A 400 x 120 mark with an inner stripe across it, so its rotation and place show inside it too;
// `columns` adds upright bars, which show its horizontal place when both its sides are cut off.
QString striped_mark(const QString& file, bool columns = false) {
  QImage picture(400, 120, QImage::Format_ARGB32);
  picture.fill(QColor(250, 210, 40));
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 400; ++x) {
      if ((y >= 50 && y < 70) || (columns && x % 50 < 12)) {
        picture.setPixelColor(x, y, QColor(30, 60, 220));
      }
    }
  }
  EXPECT_TRUE(picture.save(file));
  return file;
}

TEST_F(PreviewRenderTest, UserFrameWithARotatedImageMarkAtAManualPlace) {
  Scene scene{"user frame, image mark, manual, 15°",
              fixtures::example_frame(fixtures::make_frame_png(path(QStringLiteral("frame.png")))),
              {}};
  scene.wm.image = striped_mark(path(QStringLiteral("mark.png")));
  scene.wm.manual = true;
  scene.wm.manual_x = 0.3127;
  scene.wm.manual_y = 0.0913;
  scene.wm.rotation = 15.0;
  scene.wm.opacity = 0.9;
  scene.wm.scale = 1.15;
  scene.wm.over_frame = true;
  compare(scene);
}

// Marks whose top-left corner falls before the canvas' own: the overlay draws them there, their
// outside part cut off, and so must the preview.
TEST_F(PreviewRenderTest, MarksPlacedBeforeTheCanvasEdgeAreCutOffThere) {
  const FrameConfig frame =
      fixtures::example_frame(fixtures::make_frame_png(path(QStringLiteral("frame.png"))));
  const QString mark = striped_mark(path(QStringLiteral("mark.png")), true);
  Scene corner{"manual place at the top-left corner, rotated -20°", frame, {}};
  corner.wm.manual = true;
  corner.wm.manual_x = 0.0417;
  corner.wm.manual_y = 0.0113;
  corner.wm.rotation = -20.0;
  corner.wm.scale = 1.3;
  Scene wide{"centred mark wider than the canvas, position in capitals", frame, {}};
  wide.wm.position = QStringLiteral("CENTER");
  wide.wm.scale = 5.0;
  // Upright, this one would start 12 pixels below the top; turned, its canvas grows past it.
  Scene turned{"rotated mark whose grown canvas passes the top edge", frame, {}};
  turned.wm.manual = true;
  turned.wm.manual_x = 0.5;
  turned.wm.manual_y = 0.04;
  turned.wm.rotation = 35.0;
  turned.wm.scale = 1.8;
  for (Scene& scene : {std::ref(corner), std::ref(wide), std::ref(turned)}) {
    scene.wm.image = mark;
    scene.wm.opacity = 1.0;
    scene.wm.over_frame = true;
    compare(scene);
  }
}

TEST_F(PreviewRenderTest, LibraryFrameWithATextMarkAtTheTop) {
  const library::Recipe& recipe = library::TEMPLATES.front();
  const QString png =
      library::render(recipe, library::defaults(recipe), path(QStringLiteral("library.png")));
  Scene scene{"library frame, text mark, top",
              FrameConfig{png, recipe.size.width(), recipe.size.height(), recipe.window->x,
                          recipe.window->y, recipe.window->w, recipe.window->h},
              {}};
  scene.wm.image = render_text_png(QStringLiteral("@cadrilumen"));
  scene.wm.position = QStringLiteral("top");
  scene.wm.opacity = 1.0;
  scene.wm.over_frame = true;
  compare(scene);
}

}  // namespace
}  // namespace cadrilumen
