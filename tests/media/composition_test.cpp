/*
 * Composes still previews of a frame template, a video frame and a watermark, and checks them by
 * single pixels, by the reported mark box and by the work the image caches do. The fixture writes
 * small pictures to a temporary folder, and compose_preview() turns them into an image no larger
 * than the area given. Watermark geometry is held against the functions the encode uses and, for
 * the size, against a real ffmpeg run. The caches are shared between calls and threads, so the
 * later tests tell a hit from a new decode by QImage::cacheKey(), by work counters or by files
 * rewritten behind the cache's back.
 */
#include "media/composition.h"

#include "fixtures.h"
#include "media/filters.h"
#include "media/process.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <future>
#include <vector>

using namespace Qt::StringLiterals;

using namespace cadrilumen;
using namespace std::chrono_literals;

namespace {

// Must equal the colour fixtures::make_frame_png() paints around the window, since tests compare
// its pixels with this one exactly.
const QColor FRAME_RED(200, 30, 60);
// The filled cells of the placeholder checkerboard; the others show the backdrop.
const QColor CELL(32, 32, 40);
// Left, top, width, height: it covers columns 90 to 989 and rows 340 to 1579, the limits that the
// edge probes below use.
const Rect WINDOW{90, 340, 900, 1240};

QColor colour_at(const QImage& image, int x, int y) {
  return image.pixelColor(x, y);
}

// QColor's own == also compares the colour model and alpha; rgb() reduces both sides to 8-bit red,
// green and blue.
bool same_rgb(const QColor& a, const QColor& b) {
  return a.rgb() == b.rgb();
}

// Each test has its own folder, so equal file names in different tests are different paths, and
// thus different images to the caches.
class CompositionTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir.filePath(name); }

  // A 1080 x 1920 frame with its transparent window at WINDOW.
  QString window_template() { return fixtures::make_frame_png(path(QStringLiteral("window.png"))); }
  // A 1080 x 1920 frame without any transparency.
  QString opaque_template(const QColor& colour = FRAME_RED) {
    // The file name is fixed, so a second call overwrites the first picture;
    // RewrittenTemplateIsDecodedAgain depends on that.
    return fixtures::make_picture(path(QStringLiteral("opaque.png")), 1080, 1920, colour);
  }
  // At 400 x 120 the mark is 0.3 times as high as wide. At scale 1 it takes 0.22 of the width: 238
  // x 71 on a canvas of 1080.
  QString white_mark() {
    return fixtures::make_picture(path(QStringLiteral("mark.png")), 400, 120, Qt::white);
  }

  // Deletes the folder and the pictures in it when the test ends.
  QTemporaryDir dir;
};

// What the encode's geometry gives for a mark of `mark_size` in a display of `display`, scaled
// back to template pixels.
QRect expected_box(QSize display, double scale, QSize mark_size, const WatermarkDescription& wm) {
  // Rotation is not considered here, so this suits unrotated marks only. For a display 394 wide at
  // scale 1 the width is 87.
  const int width = watermark_width(display.width(), wm.scale);
  // Rounds halves up and keeps at least one pixel: 120 x 87 / 400 = 26.1 gives 26.
  const int height =
      std::max(1, int(std::floor(double(mark_size.height()) * width / mark_size.width() + 0.5)));
  // Just the placement fields are copied, since the size is already worked out and passed
  // separately.
  WatermarkConfig placement;
  placement.manual = wm.manual;
  placement.manual_x = wm.manual_x;
  placement.manual_y = wm.manual_y;
  placement.position = wm.position;
  // The corner is found in display pixels first; then position and size are divided by the scale
  // and rounded one by one. At 700 / 1920 a width of 87 becomes 238.6, so 239. `scale` must not be
  // zero.
  const auto [x, y] = watermark_box(display.width(), display.height(), width, height, placement);
  return QRect(nearest(x / scale), nearest(y / scale), nearest(width / scale),
               nearest(height / scale));
}

// The mark as the render prepares it for a 1080-wide output: the encode's own watermark chain,
// run by the real ffmpeg.
QSize rendered_mark_size(const QString& mark, const WatermarkConfig& wm, const QString& out) {
  // Reads the mark as input 0, sends it through the chain, whose output is labelled [wm], and
  // writes a single picture. The -y is needed because the caller uses one output name for several
  // cases.
  const ProcessResult result = run_process(
      {fixtures::system_ffmpeg(), QStringLiteral("-v"), QStringLiteral("error"),
       QStringLiteral("-y"), QStringLiteral("-i"), mark, QStringLiteral("-filter_complex"),
       _watermark_chain(wm, QStringLiteral("0:v"), 1080), QStringLiteral("-map"),
       QStringLiteral("[wm]"), QStringLiteral("-frames:v"), QStringLiteral("1"), out},
      30s);
  EXPECT_EQ(result.exit_code, 0) << result.std_err.toStdString();
  return QImage(out).size();
}

// Sets the time the caches go by when they decide whether a file has changed. QFile can change it
// only on an open file, and ReadWrite leaves the content as it is.
void set_modified(const QString& file, const QDateTime& when) {
  QFile handle(file);
  ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
  ASSERT_TRUE(handle.setFileTime(when, QFileDevice::FileModificationTime));
}

}  // namespace

// The scale is the smaller of the two ratios, capped at 1. For 400 x 700 those are 0.370 and
// 0.3646, so the height decides and 1080 x 0.3646 = 393.75 gives 394 columns. An area of width 0
// gives scale 0, yet the image keeps one pixel.
TEST_F(CompositionTest, TemplateIsShrunkToTheAreaNeverEnlarged) {
  const QString frame = window_template();
  struct Case {
    QSize area;
    double scale;
    QSize size;
  };
  for (const Case& c :
       {Case{{400, 700}, 700.0 / 1920, {394, 700}}, Case{{2000, 3000}, 1.0, {1080, 1920}},
        Case{{1080, 1920}, 1.0, {1080, 1920}}, Case{{540, 5000}, 0.5, {540, 960}},
        Case{{0, 700}, 0.0, {1, 1}}}) {
    const PreviewComposition preview = compose_preview(frame, WINDOW, c.area);
    EXPECT_DOUBLE_EQ(preview.scale, c.scale) << c.area.width() << "x" << c.area.height();
    EXPECT_EQ(preview.image.size(), c.size) << c.area.width() << "x" << c.area.height();
    // No mark was asked for, so there must be no box either.
    EXPECT_FALSE(preview.watermark_box);
  }
}

// Composed at full size, where image pixels and template pixels are the same and the window's
// corners can be probed directly.
TEST_F(CompositionTest, PlaceholderCheckerboardFillsTheWindow) {
  const QImage image =
      compose_preview(window_template(), WINDOW, {1080, 1920}, std::nullopt, u"#101418"_s).image;
  const QColor backdrop(0x10, 0x14, 0x18);
  // 900 / 12 = 75-pixel cells from the window's top-left corner, the first one filled.
  struct Probe {
    int x;
    int y;
    QColor expected;
  };
  // A cell is filled when column plus row is even. (840, 1540) is column 750 / 75 = 10, row 1200 /
  // 75 = 16: filled. (989, 1579) is column 11, row 16: backdrop. The last four probes lie one
  // pixel outside the window on each side and must show the frame.
  for (const Probe& p : {Probe{90, 340, CELL}, Probe{164, 414, CELL}, Probe{165, 340, backdrop},
                         Probe{90, 415, backdrop}, Probe{165, 415, CELL}, Probe{989, 340, backdrop},
                         Probe{914, 340, CELL}, Probe{840, 1540, CELL}, Probe{989, 1579, backdrop},
                         Probe{89, 340, FRAME_RED}, Probe{90, 339, FRAME_RED},
                         Probe{990, 1000, FRAME_RED}, Probe{500, 1580, FRAME_RED}}) {
    EXPECT_TRUE(same_rgb(colour_at(image, p.x, p.y), p.expected))
        << p.x << "," << p.y << " is " << colour_at(image, p.x, p.y).name().toStdString();
  }
}

// 60 / 12 would give cells of 5 pixels, so the minimum of 24 applies. Columns start at 10, 34 and
// 58 and rows at 20 and 44; the rectangle ends before x = 70 and y = 50.
TEST_F(CompositionTest, PlaceholderCellsAreAtLeast24PixelsAndCutToTheRectangle) {
  QImage canvas(100, 100, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::black);
  _draw_placeholder(canvas, QRect(10, 20, 60, 30));
  EXPECT_TRUE(same_rgb(colour_at(canvas, 10, 20), CELL));
  EXPECT_TRUE(same_rgb(colour_at(canvas, 33, 43), CELL));
  EXPECT_TRUE(same_rgb(colour_at(canvas, 34, 20), Qt::black));
  EXPECT_TRUE(same_rgb(colour_at(canvas, 58, 43), CELL));  // third column, cut at x = 70
  EXPECT_TRUE(same_rgb(colour_at(canvas, 34, 49), CELL));  // second row, cut at y = 50
  EXPECT_TRUE(same_rgb(colour_at(canvas, 58, 49), Qt::black));
  EXPECT_TRUE(same_rgb(colour_at(canvas, 69, 20), CELL));
  EXPECT_TRUE(same_rgb(colour_at(canvas, 70, 20), Qt::black));
  EXPECT_TRUE(same_rgb(colour_at(canvas, 58, 50), Qt::black));
  // One pixel to the left of the rectangle: nothing may be painted outside it.
  EXPECT_TRUE(same_rgb(colour_at(canvas, 9, 20), Qt::black));
}

// The picture is red on the left and blue on the right, so an off-centre crop would move the seam
// and change the pixels probed.
TEST_F(CompositionTest, CoverFitFillsAndCropsCentred) {
  QImage halves(200, 100, QImage::Format_ARGB32_Premultiplied);
  halves.fill(Qt::red);
  for (int y = 0; y < 100; ++y) {
    for (int x = 100; x < 200; ++x) {
      halves.setPixel(x, y, qRgb(0, 0, 255));
    }
  }
  // The larger ratio counts, 50 / 100 and not 50 / 200, so that the target is covered without a
  // gap.
  const QImage fitted = cover_fit(halves, 50, 50);
  ASSERT_EQ(fitted.size(), QSize(50, 50));
  // Scaled to 100 x 50, then columns 25 .. 74 kept: red left of the middle, blue right of it.
  EXPECT_TRUE(same_rgb(colour_at(fitted, 5, 25), Qt::red));
  // Both probes stay well away from the seam, where resampling mixes the two colours.
  EXPECT_TRUE(same_rgb(colour_at(fitted, 44, 25), Qt::blue));
  // Sizes below one are raised to one, so the result is still a usable image.
  EXPECT_EQ(cover_fit(halves, 0, -3).size(), QSize(1, 1));
  // A target of a very different shape must still come out at exactly the size asked for.
  EXPECT_EQ(cover_fit(halves, 7, 300, imaging::Filter::Bilinear).size(), QSize(7, 300));
}

// The still is a JPEG and is resampled, so its colour is compared with a tolerance of 6; the frame
// outside the window must stay exact.
TEST_F(CompositionTest, SampleFrameShowsInTheWindow) {
  const QString still =
      fixtures::make_picture(path(QStringLiteral("still.jpg")), 640, 1138, QColor(20, 200, 40));
  const QImage image = compose_preview(window_template(), WINDOW, {400, 700}, still).image;
  const double s = 700.0 / 1920;
  // The window's corner falls at 32.8, 123.96 and is rounded to 33, 124. One pixel further in
  // avoids the edge, where frame and video may mix.
  EXPECT_TRUE(fixtures::near_colour(colour_at(image, nearest(90 * s) + 1, nearest(340 * s) + 1),
                                    QColor(20, 200, 40), 6));
  EXPECT_TRUE(fixtures::near_colour(colour_at(image, 200, 350), QColor(20, 200, 40), 6));
  EXPECT_TRUE(same_rgb(colour_at(image, 10, 10), FRAME_RED));

  // A frame that is missing or cannot be decoded leaves the placeholder.
  QFile junk(path(QStringLiteral("junk.jpg")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture");
  junk.close();
  // Composed at full size again, so that (90, 340) is the first placeholder cell. A broken still
  // is no error, unlike a broken template.
  for (const QString& unusable : {junk.fileName(), path(QStringLiteral("missing.jpg"))}) {
    const QImage fallback =
        compose_preview(window_template(), WINDOW, {1080, 1920}, unusable).image;
    EXPECT_TRUE(same_rgb(colour_at(fallback, 90, 340), CELL)) << unusable.toStdString();
  }
}

// Without transparency in the template the video would be covered entirely; the last argument
// makes compose_preview() clear the window area itself.
TEST_F(CompositionTest, CutWindowShowsTheVideoThroughAnOpaqueTemplate) {
  const QString frame = opaque_template();
  const QString still =
      fixtures::make_picture(path(QStringLiteral("still.png")), 640, 1138, QColor(20, 200, 40));
  const QImage cut = compose_preview(frame, WINDOW, {1080, 1920}, still, u"#000000"_s, true).image;
  // The still is a PNG of one colour, so exact comparison works here. The probes take opposite
  // corners of the window and the pixels just outside them.
  EXPECT_TRUE(same_rgb(colour_at(cut, 90, 340), QColor(20, 200, 40)));
  EXPECT_TRUE(same_rgb(colour_at(cut, 989, 1579), QColor(20, 200, 40)));
  EXPECT_TRUE(same_rgb(colour_at(cut, 89, 340), FRAME_RED));
  EXPECT_TRUE(same_rgb(colour_at(cut, 990, 1579), FRAME_RED));

  // The cached template was not changed by the cut.
  const QImage uncut = compose_preview(frame, WINDOW, {1080, 1920}, still).image;
  // Clearing the window in the cached image itself would leave a hole in later previews drawn
  // without a cut. Both a new composition and the cache entry are checked.
  EXPECT_TRUE(same_rgb(colour_at(uncut, 500, 1000), FRAME_RED));
  EXPECT_TRUE(same_rgb(_cached_rgba(frame).pixelColor(500, 1000), FRAME_RED));
}

// The two previews differ in over_frame alone. The order of drawing must not move the mark, so the
// boxes are equal.
TEST_F(CompositionTest, MarkUnderTheFrameIsHiddenByItOverItIsVisible) {
  const QString frame = opaque_template();
  WatermarkDescription wm{.image = white_mark(), .position = u"center"_s, .opacity = 1.0};
  const PreviewComposition under =
      compose_preview(frame, WINDOW, {400, 700}, {}, u"#000000"_s, false, wm);
  wm.over_frame = true;
  const PreviewComposition over =
      compose_preview(frame, WINDOW, {400, 700}, {}, u"#000000"_s, false, wm);
  ASSERT_TRUE(under.watermark_box && over.watermark_box);
  EXPECT_EQ(*under.watermark_box, *over.watermark_box);
  // (197, 350) is the middle of the 394 x 700 image and so lies inside the centred mark.
  EXPECT_TRUE(same_rgb(colour_at(under.image, 197, 350), FRAME_RED));
  EXPECT_TRUE(same_rgb(colour_at(over.image, 197, 350), Qt::white));
}

// A mark under the frame is hidden when its whole box lies on opaque frame pixels: the window
// frame's opaque band below the window, not the window, not a box straddling its edge, not
// when the mark lies over the frame, and not where the cut window shows the video through.
TEST_F(CompositionTest, MarkUnderOpaqueFramePixelsIsReportedHidden) {
  // The windowed template has opaque bands around a hole; the opaque one hides any mark beneath it
  // unless the window is cut.
  const QString windowed = window_template();
  const QString opaque = opaque_template();
  const QString mark = white_mark();
  struct Case {
    const char* name;
    QString frame;
    WatermarkDescription wm;
    bool cut;
    bool hidden;
  };
  // The cut changes the answer just where the mark overlaps the window: the bottom band stays
  // opaque with it, while the centre of the opaque frame is opened by it.
  const Case cases[] = {
      {"bottom band", windowed, {.image = mark, .position = u"bottom"_s}, false, true},
      {"top band", windowed, {.image = mark, .position = u"top"_s}, false, true},
      {"bottom band, cut window", windowed, {.image = mark, .position = u"bottom"_s}, true, true},
      {"bottom band, over the frame",
       windowed,
       {.image = mark, .position = u"bottom"_s, .over_frame = true},
       false,
       false},
      {"in the window", windowed, {.image = mark, .position = u"center"_s}, false, false},
      // The window's bottom edge is at y = 1580 of 1920.
      {"across the window's edge",
       windowed,
       {.image = mark, .manual = true, .manual_x = 0.5, .manual_y = 1580.0 / 1920},
       false,
       false},
      // Cut off at the canvas's corner: what is left lies on the band.
      {"partly off the canvas",
       windowed,
       {.image = mark, .manual = true, .manual_x = -2.0, .manual_y = 3.0},
       false,
       true},
      {"opaque frame", opaque, {.image = mark, .position = u"center"_s}, false, true},
      {"opaque frame, cut window", opaque, {.image = mark, .position = u"center"_s}, true, false},
  };
  for (const Case& c : cases) {
    // Checked both shrunk and at full size, since the window's edge falls on other pixels: 1580
    // becomes about 576 at 700 / 1920.
    for (const QSize area : {QSize(400, 700), QSize(1080, 1920)}) {
      const PreviewComposition preview =
          compose_preview(c.frame, WINDOW, area, {}, u"#000000"_s, c.cut, c.wm);
      // The box is reported even when the mark is hidden, so a caller still knows where it lies.
      ASSERT_TRUE(preview.watermark_box) << c.name;
      EXPECT_EQ(preview.watermark_hidden, c.hidden)
          << c.name << " at " << area.width() << " wide, box y " << preview.watermark_box->y()
          << " h " << preview.watermark_box->height();
    }
  }
  // Without a mark the flag stays false, although nothing of a mark is visible.
  const PreviewComposition none = compose_preview(windowed, WINDOW, {400, 700});
  EXPECT_FALSE(none.watermark_hidden);
}

TEST_F(CompositionTest, BoxIsTheEncodeGeometryInTemplatePixels) {
  const QString frame = window_template();
  const QString mark = white_mark();
  // The size at which a 1080 x 1920 template is shown in an area of 400 x 700. expected_box()
  // needs this size, not the area.
  const QSize display(394, 700);
  // The height sets the scale. 394 / 1080 would differ slightly, because 394 is already rounded.
  const double scale = 700.0 / 1920;
  std::vector<WatermarkDescription> cases;
  // Upper case, empty and unknown names are included: the preview must treat them as
  // watermark_box() does, whatever that is.
  for (const char* position : {"center", "top", "bottom", "left", "right", "RIGHT", "", "nope"}) {
    for (const double size : {1.0, 0.5, 2.0}) {
      cases.push_back({.image = mark, .position = QString::fromLatin1(position), .scale = size});
    }
  }
  cases.push_back({.image = mark, .manual = true, .manual_x = 0.3, .manual_y = 0.7});
  cases.push_back({.image = mark, .manual = true, .manual_x = 1.0, .manual_y = 1.0});
  // Coordinates outside 0 to 1 must also end up where watermark_box() puts them.
  cases.push_back({.image = mark, .manual = true, .manual_x = -2.0, .manual_y = 3.0});
  for (const WatermarkDescription& wm : cases) {
    const PreviewComposition preview =
        compose_preview(frame, WINDOW, {400, 700}, {}, u"#000000"_s, false, wm);
    ASSERT_TRUE(preview.watermark_box);
    EXPECT_EQ(*preview.watermark_box, expected_box(display, scale, {400, 120}, wm))
        << wm.position.toStdString() << " scale " << wm.scale << " manual " << wm.manual;
  }
}

// Compares with the ffmpeg output instead of a formula, because the cases sit close to rounding
// limits, where slightly different arithmetic costs a pixel.
TEST_F(CompositionTest, MarkAtFullSizeHasTheSizeTheRenderGivesIt) {
  const QString mark = white_mark();
  const QString wide =
      fixtures::make_picture(path(QStringLiteral("wide.png")), 400, 100, Qt::white);
  struct Case {
    QString image;
    double scale;
    double rotation;
  };
  for (const Case& c : {
           Case{wide, 0.985, 0.0},   // 234 wide: 58.5 high, which ffmpeg's scale rounds up
           Case{mark, 1.0, 15.0},    //
           Case{mark, 0.9, 31.9},    // 214 x 64 turned: 215.500002 wide for ffmpeg
           Case{mark, 0.67, -74.6},  // 159 x 48 turned: 88.49995 wide for ffmpeg
       }) {
    // Holds the same image, scale and rotation as the description below; the render and the
    // preview must start from equal values to be comparable.
    WatermarkConfig render;
    render.enabled = true;
    render.image = c.image;
    render.scale = c.scale;
    render.rotation = c.rotation;
    const WatermarkDescription wm{.image = c.image, .scale = c.scale, .rotation = c.rotation};
    // At scale 1 the box is in output pixels already, so it can be compared with the rendered size
    // directly.
    const PreviewComposition preview =
        compose_preview(window_template(), WINDOW, {1080, 1920}, {}, u"#000000"_s, false, wm);
    ASSERT_TRUE(preview.watermark_box);
    EXPECT_EQ(preview.watermark_box->size(),
              rendered_mark_size(c.image, render, path(QStringLiteral("rendered.png"))))
        << "scale " << c.scale << " rotation " << c.rotation;
  }
}

// A mark partly off the canvas must be clipped there, not pushed back inside.
TEST_F(CompositionTest, MarkBeforeTheCanvasEdgeIsCutOffWhereItWasPlaced) {
  const WatermarkDescription wm{.image = white_mark(),
                                .manual = true,
                                .manual_x = 0.0,
                                .manual_y = 0.0,
                                .opacity = 1.0,
                                .over_frame = true};
  const PreviewComposition preview =
      compose_preview(opaque_template(), WINDOW, {400, 700}, {}, u"#000000"_s, false, wm);
  // At 394 pixels the mark is 87 x 26; its centre at (0, 0) puts its corner at (-43, -13):
  // -43.5 truncated toward zero, as the overlay places it. Like the overlay, the preview draws
  // it there: only its bottom-right 44 x 13 pixels are on the canvas.
  ASSERT_TRUE(preview.watermark_box);
  const double s = preview.scale;
  // The reported box keeps its negative corner and full size; the clipping affects the drawing
  // alone.
  EXPECT_EQ(*preview.watermark_box,
            QRect(nearest(-43 / s), nearest(-13 / s), nearest(87 / s), nearest(26 / s)));
  struct Probe {
    int x;
    int y;
    QColor expected;
  };
  // (43, 12) is the last pixel the mark reaches; (44, 5) and (5, 13) are the first ones past it.
  // (86, 25) would be white if the mark had been moved to start at (0, 0).
  for (const Probe& p : {Probe{0, 0, Qt::white}, Probe{43, 12, Qt::white}, Probe{44, 5, FRAME_RED},
                         Probe{5, 13, FRAME_RED}, Probe{86, 25, FRAME_RED}}) {
    EXPECT_TRUE(same_rgb(colour_at(preview.image, p.x, p.y), p.expected))
        << p.x << "," << p.y << " is " << colour_at(preview.image, p.x, p.y).name().toStdString();
  }

  // Past the right and bottom edges likewise, and a mark wider than the canvas keeps its place.
  const WatermarkDescription wide{.image = white_mark(),
                                  .position = u"center"_s,
                                  .opacity = 1.0,
                                  .scale = 5.0,
                                  .over_frame = true};
  const PreviewComposition centred =
      compose_preview(opaque_template(), WINDOW, {400, 700}, {}, u"#000000"_s, false, wide);
  // 394 x 0.22 x 5 = 433.4: 433 wide, 130 high, at (394 - 433) / 2 = -19.5 → -19.
  ASSERT_TRUE(centred.watermark_box);
  EXPECT_EQ(centred.watermark_box->x(), nearest(-19 / s));
  EXPECT_EQ(centred.watermark_box->width(), nearest(433 / s));
  // From -19 the mark reaches to 413, so the first and last of the 394 columns are both covered.
  EXPECT_TRUE(same_rgb(colour_at(centred.image, 0, 350), Qt::white));
  EXPECT_TRUE(same_rgb(colour_at(centred.image, 393, 350), Qt::white));
}

TEST_F(CompositionTest, TinyRotationsAreIgnored) {
  const QString mark = white_mark();
  // Draws the mark straight onto an empty canvas of full size. The last argument decides the
  // position; it returns a fixed point here, so a difference between two results comes from size
  // or rotation.
  const auto draw = [&](double rotation, double scale = 1.0) {
    QImage canvas(1080, 1920, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    // Taking the value without a check relies on the mark being readable and the canvas not being
    // empty.
    const QRect box = *render_watermark_layer(canvas, mark, canvas.rect(), scale, 1.0, rotation,
                                              [](int, int, int, int) { return QPoint(100, 100); });
    return std::pair{box, canvas};
  };
  const auto [straight, straight_canvas] = draw(0.0);
  // 1080 x 0.22 = 237.6 gives 238, and 120 x 238 / 400 = 71.4 gives 71.
  EXPECT_EQ(straight, QRect(100, 100, 238, 71));
  // The limit of 0.01 degrees counts as tiny itself, in both directions.
  for (const double tiny : {0.005, -0.01, 0.01}) {
    const auto [box, canvas] = draw(tiny);
    EXPECT_EQ(box, straight) << tiny;
    // Equal boxes are not enough: the pixels must match too, which shows that no resampling for a
    // turn took place.
    EXPECT_EQ(canvas, straight_canvas) << tiny;
  }
  // 0.02 degrees is turned, and the canvas grows as the encode's rotate filter grows it: by a
  // pixel only once the turn moves a corner by half a pixel.
  const auto [slight, slight_canvas] = draw(0.02);
  EXPECT_NE(slight_canvas, straight_canvas);
  EXPECT_EQ(slight.size(), imaging::rotated_size(QSize(238, 71), 0.02));
  const QRect wide = draw(0.0, 8.0).first;
  // A turn of 0.02 degrees has a sine of 0.00035. Over 1901 pixels that adds 0.66 to the height,
  // which rounds up to one more row; over the height of 570 it adds 0.2 to the width, which rounds
  // away.
  const QRect wide_turned = draw(0.02, 8.0).first;
  EXPECT_EQ(wide.width(), 1901);
  EXPECT_EQ(wide_turned.size(), QSize(1901, wide.height() + 1));
  EXPECT_EQ(draw(15.0).first.size(), imaging::rotated_size(QSize(238, 71), 15.0));
  // A quarter turn swaps the sides exactly, without an extra row or column from rounding.
  EXPECT_EQ(draw(90.0).first.size(), QSize(71, 238));
}

// The box encloses the turned mark, so its corners lie outside the mark and must show what is
// beneath, while the centre is white.
TEST_F(CompositionTest, RotatedMarkHasTransparentCorners) {
  const WatermarkDescription wm{.image = white_mark(),
                                .position = u"center"_s,
                                .opacity = 1.0,
                                .rotation = 30.0,
                                .over_frame = true};
  const PreviewComposition preview =
      compose_preview(opaque_template(), WINDOW, {1080, 1920}, {}, u"#000000"_s, false, wm);
  const QRect box = *preview.watermark_box;
  EXPECT_TRUE(same_rgb(colour_at(preview.image, box.left() + 1, box.top() + 1), FRAME_RED));
  EXPECT_TRUE(same_rgb(colour_at(preview.image, box.center().x(), box.center().y()), Qt::white));
}

// Over black, the red channel of a white mark equals its alpha, so one channel tells the opacity
// used.
TEST_F(CompositionTest, OpacityIsClampedAndTruncated) {
  const QString frame = opaque_template(Qt::black);
  const QString mark = white_mark();
  struct Case {
    double opacity;
    int value;  // white at alpha trunc(255 x clamped opacity) over black
  };
  // Zero and negative values give 12, not 0, which fits a lower limit of 0.05: 255 x 0.05 = 12.75,
  // cut to 12. Above 1 the value stops at 255.
  for (const Case& c :
       {Case{0.0, 12}, Case{-1.0, 12}, Case{0.6, 153}, Case{1.0, 255}, Case{1.5, 255}}) {
    const WatermarkDescription wm{
        .image = mark, .position = u"center"_s, .opacity = c.opacity, .over_frame = true};
    const QImage image =
        compose_preview(frame, WINDOW, {1080, 1920}, {}, u"#000000"_s, false, wm).image;
    // A difference of one is allowed for the rounding of the blend.
    EXPECT_NEAR(colour_at(image, 540, 960).red(), c.value, 1) << "opacity " << c.opacity;
  }
}

// A mark that cannot be read is left out and the preview still succeeds. The cases are an empty
// path, a missing file, a file that is no picture and a folder.
TEST_F(CompositionTest, MissingOrUnreadableMarkDrawsNothing) {
  const QString frame = window_template();
  QFile junk(path(QStringLiteral("junk.png")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture");
  junk.close();
  for (const QString& image :
       {QString(), path(QStringLiteral("missing.png")), junk.fileName(), dir.path()}) {
    const PreviewComposition preview = compose_preview(frame, WINDOW, {400, 700}, {}, u"#000000"_s,
                                                       false, WatermarkDescription{.image = image});
    EXPECT_FALSE(preview.watermark_box) << image.toStdString();
  }
  // A readable mark in an area without width also draws nothing. The canvas is passed by reference
  // and modified, so the temporary is reached through a pointer, which lives until the call has
  // ended.
  EXPECT_FALSE(render_watermark_layer(
      *std::make_unique<QImage>(10, 10, QImage::Format_ARGB32_Premultiplied), white_mark(),
      QRect(0, 0, 0, 10), 1.0, 1.0, 0.0, [](int, int, int, int) { return QPoint(); }));
}

// With scale 0 the box cannot be divided back into template pixels, so it is left in display
// pixels.
TEST_F(CompositionTest, EmptyDisplayAreaKeepsTheBoxInDisplayPixels) {
  const PreviewComposition preview =
      compose_preview(window_template(), WINDOW, {0, 0}, {}, u"#000000"_s, false,
                      WatermarkDescription{.image = white_mark(), .position = u"center"_s});
  EXPECT_EQ(preview.scale, 0.0);
  EXPECT_EQ(preview.image.size(), QSize(1, 1));
  ASSERT_TRUE(preview.watermark_box);
  // A height of 120 x 8 / 400 = 2.4 gives 2.
  EXPECT_EQ(preview.watermark_box->size(), QSize(8, 2));  // watermark_width's minimum of 8
}

// The template is the one picture a preview cannot do without, so a broken or missing one raises
// an error, where a still or a mark would be passed over.
TEST_F(CompositionTest, UndecodableTemplateRaises) {
  QFile junk(path(QStringLiteral("junk.png")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture");
  junk.close();
  EXPECT_THROW(compose_preview(junk.fileName(), WINDOW, {400, 700}), imaging::ImageDecodeError);
  EXPECT_THROW(compose_preview(path(QStringLiteral("missing.png")), WINDOW, {400, 700}),
               imaging::ImageDecodeError);
}

TEST_F(CompositionTest, RewrittenTemplateIsDecodedAgain) {
  const QString frame = opaque_template(FRAME_RED);
  // Dates the first version a minute back, so the rewrite gets a clearly different time even where
  // file times are coarse.
  set_modified(frame, QDateTime::currentDateTime().addSecs(-60));
  EXPECT_TRUE(
      same_rgb(colour_at(compose_preview(frame, WINDOW, {400, 700}).image, 5, 5), FRAME_RED));
  // Writes to the same path as `frame`, so the result is not needed.
  opaque_template(Qt::blue);
  set_modified(frame, QDateTime::currentDateTime());
  EXPECT_TRUE(
      same_rgb(colour_at(compose_preview(frame, WINDOW, {400, 700}).image, 5, 5), Qt::blue));
}

TEST_F(CompositionTest, ResizedImageOfTheSameSizeIsTheDecodedOne) {
  const QString mark = white_mark();
  // cacheKey() identifies the pixel data a QImage shares. Equal keys mean that the decoded image
  // itself is handed out, without a copy or a resample.
  EXPECT_EQ(_cached_resized(mark, {400, 120}).cacheKey(), _cached_rgba(mark).cacheKey());
  const QImage small = _cached_resized(mark, {40, 12});
  EXPECT_EQ(small.size(), QSize(40, 12));
  // The second request for a size must return the stored result and not compute it again.
  EXPECT_EQ(_cached_resized(mark, {40, 12}).cacheKey(), small.cacheKey());
}

// Holds the cache budgets given for one test and puts the normal ones back.
class ScopedBudgets {
 public:
  // set_cache_budgets() returns the budgets it replaces, which are kept for the destructor.
  // Restoring them there works even when an ASSERT leaves the test early.
  explicit ScopedBudgets(detail::CacheBudgets budgets)
      : previous_(detail::set_cache_budgets(budgets)) {}
  ~ScopedBudgets() { detail::set_cache_budgets(previous_); }
  // A copy would put the old budgets back a second time, perhaps in the middle of another test.
  ScopedBudgets(const ScopedBudgets&) = delete;
  ScopedBudgets& operator=(const ScopedBudgets&) = delete;

 private:
  detail::CacheBudgets previous_;
};

TEST_F(CompositionTest, LeastRecentlyUsedImageGoesFirstOnceTheBudgetIsFull) {
  // BMP files of one size have one byte count, so a rewrite with the old time keeps the key:
  // only a decode shows the new colour. Each 16 x 16 image decodes to 1 KiB; the budget holds 8.
  const QDateTime when = QDateTime::currentDateTime().addSecs(-3600);
  // Writes the picture and then resets its time, in that order, since writing changes the time.
  const auto write = [&](const QString& name, const QColor& colour) {
    const QString file = fixtures::make_picture(path(name), 16, 16, colour);
    set_modified(file, when);
    return file;
  };
  const auto colour_of = [](const QString& file) { return _cached_rgba(file).pixelColor(0, 0); };
  // The sums below depend on this: 16 x 16 pixels of 4 bytes are 1024 bytes.
  ASSERT_EQ(QImage(16, 16, QImage::Format_RGB32).sizeInBytes(), 1024);
  // Lowers the budget for decoded images; the one for derived images keeps its normal value.
  const ScopedBudgets budgets({.decoded = 8 * 1024, .derived = detail::DERIVED_CACHE_BYTES});

  const QString first = write(QStringLiteral("first.bmp"), Qt::red);
  EXPECT_TRUE(same_rgb(colour_of(first), Qt::red));
  // From here on the file is blue while the cache holds red, so the colour read tells a hit from a
  // new decode.
  write(QStringLiteral("first.bmp"), Qt::blue);
  QStringList others;
  for (int i = 0; i < 7; ++i) {
    others << write(QStringLiteral("other%1.bmp").arg(i), Qt::green);
    colour_of(others.back());
  }
  // Prepares the same sign for the image that should be evicted: still green means it stayed, blue
  // means it was decoded again.
  write(QStringLiteral("other0.bmp"), Qt::blue);
  // Eight images fill the budget; the hit makes the first one the most recent.
  EXPECT_TRUE(same_rgb(colour_of(first), Qt::red));
  // The ninth image exceeds the budget by 1 KiB, so one entry must go: other0, as the first image
  // has just been used.
  colour_of(write(QStringLiteral("ninth.bmp"), Qt::green));
  EXPECT_TRUE(same_rgb(colour_of(first), Qt::red)) << "a recently used image was evicted";
  // This check decodes other0 again and thereby evicts another image, so it has to come after the
  // check of the first one.
  EXPECT_TRUE(same_rgb(colour_of(others[0]), Qt::blue)) << "the least recent one stayed";

  // Eight newer images push the first one out at last.
  for (int i = 0; i < 8; ++i) {
    // Eight images fill the whole budget by themselves, which leaves no room for an older one.
    colour_of(write(QStringLiteral("newer%1.bmp").arg(i), Qt::green));
  }
  EXPECT_TRUE(same_rgb(colour_of(first), Qt::blue));
}

// A 64 x 64 image takes 16 KiB against a budget of 100 bytes. It must still be kept, or a repeated
// preview would decode it each time.
TEST_F(CompositionTest, ImageLargerThanTheBudgetStaysUntilTheNextOne) {
  const QString a = fixtures::make_picture(path(QStringLiteral("a.png")), 64, 64, Qt::red);
  const QString b = fixtures::make_picture(path(QStringLiteral("b.png")), 64, 64, Qt::red);
  const ScopedBudgets budgets({.decoded = 100, .derived = 100});
  const qint64 key = _cached_rgba(a).cacheKey();
  EXPECT_EQ(_cached_rgba(a).cacheKey(), key);
  // Loading another image pushes out the oversized one; the new key below shows that it was
  // decoded again.
  _cached_rgba(b);
  EXPECT_NE(_cached_rgba(a).cacheKey(), key);
}

// Playback composes eight clip frames in turn for the main preview and the enlarged window, with
// the frame template and the mark: a whole round must be served from the caches.
TEST_F(CompositionTest, PlaybackRoundStaysCached) {
  const QString frame = window_template();
  const WatermarkDescription wm{.image = white_mark()};
  QStringList clip;
  for (int i = 0; i < 8; ++i) {
    clip << fixtures::make_picture(path(QStringLiteral("clip%1.jpg").arg(i)), 480, 854,
                                   QColor(20 * i, 100, 40));
  }
  // Both previews are composed for each still, so the two sizes of the template take turns in the
  // cache.
  const auto round = [&] {
    for (const QString& still : clip) {
      compose_preview(frame, WINDOW, {400, 700}, still, u"#000000"_s, false, wm);
      compose_preview(frame, WINDOW, {702, 851}, still, u"#000000"_s, false, wm);
    }
  };
  // The first round fills the caches; the keys taken after it are the reference.
  round();
  std::vector<qint64> decoded;
  for (const QString& file : clip + QStringList{frame, wm.image}) {
    decoded.push_back(_cached_rgba(file).cacheKey());
  }
  const qint64 main_size = _cached_resized(frame, {394, 700}).cacheKey();
  // An area of 702 x 851 shows the template at 479 x 851: 1080 x 851 / 1920 = 478.7. The sizes
  // here must match those the previews use, or the keys would belong to other entries.
  const qint64 enlarged_size = _cached_resized(frame, {479, 851}).cacheKey();
  round();
  round();
  std::vector<qint64> again;
  for (const QString& file : clip + QStringList{frame, wm.image}) {
    again.push_back(_cached_rgba(file).cacheKey());
  }
  // An entry evicted in between would have been decoded anew and have another key, even with equal
  // pixels.
  EXPECT_EQ(again, decoded);
  EXPECT_EQ(_cached_resized(frame, {394, 700}).cacheKey(), main_size);
  EXPECT_EQ(_cached_resized(frame, {479, 851}).cacheKey(), enlarged_size);
}

// A template prepared on a worker right after it was written: the compositions that follow, at
// the sizes the previews were last shown at, neither decode nor resample it; another size does.
TEST_F(CompositionTest, PreparedTemplateIsComposedFromTheCaches) {
  const QSize main_area(400, 700);
  const QSize enlarged_area(702, 851);
  // These two calls use another template; they are there so that prepare_template() finds the two
  // display sizes among those last shown.
  compose_preview(window_template(), WINDOW, main_area);
  compose_preview(window_template(), WINDOW, enlarged_area);
  const QString drawn = fixtures::make_frame_png(path(QStringLiteral("drawn.png")));
  // get() waits for the worker, so the preparation is finished before the counters are read.
  std::async(std::launch::async, [&] { prepare_template(drawn); }).get();

  // A snapshot of the work done so far; later comparisons count from here.
  const detail::CacheWork prepared = detail::cache_work();
  const PreviewComposition shown = compose_preview(drawn, WINDOW, main_area);
  compose_preview(drawn, WINDOW, enlarged_area);
  EXPECT_EQ(detail::cache_work(), prepared);
  EXPECT_EQ(shown.image.size(), QSize(394, 700));
  EXPECT_TRUE(same_rgb(colour_at(shown.image, 5, 5), FRAME_RED));

  // A size not shown before costs one resample of the template, but no decode, since the full
  // image is cached.
  compose_preview(drawn, WINDOW, {300, 500});
  EXPECT_EQ(detail::cache_work().decoded, prepared.decoded);
  EXPECT_EQ(detail::cache_work().resampled, prepared.resampled + 1);

  QFile junk(path(QStringLiteral("junk.png")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture");
  junk.close();
  // An unreadable template raises the same error here as in compose_preview().
  EXPECT_THROW(prepare_template(junk.fileName()), imaging::ImageDecodeError);
}

TEST_F(CompositionTest, ComposesFromSeveralThreadsAtOnce) {
  const QString frame = window_template();
  const QString still =
      fixtures::make_picture(path(QStringLiteral("still.jpg")), 640, 1138, QColor(20, 200, 40));
  const WatermarkDescription wm{.image = white_mark(), .rotation = 15.0};
  // Composed before the threads start, so the reference does not depend on them.
  const QImage expected =
      compose_preview(frame, WINDOW, {400, 700}, still, u"#000000"_s, false, wm).image;
  std::vector<std::future<QImage>> results;
  for (int i = 0; i < 6; ++i) {
    // `i` is captured by value because the loop goes on while the task runs; the rest is shared by
    // reference and outlives the tasks.
    results.push_back(std::async(std::launch::async, [&, i] {
      // Other sizes churn the caches while the shared entries are being read.
      compose_preview(frame, WINDOW, {300 + 10 * i, 600}, still, u"#000000"_s, false, wm);
      return compose_preview(frame, WINDOW, {400, 700}, still, u"#000000"_s, false, wm).image;
    }));
  }
  for (auto& result : results) {
    // get() passes on an exception from the task, and == compares the pixels, so an entry changed
    // while being read would show.
    EXPECT_EQ(result.get(), expected);
  }
}
