// The preview and the thumbnails on a display scaled by 2: each picture is composed at the
// screen's own density (twice the pixels of the widget) and every geometry, in widget pixels,
// is as at scale 1.
#include "ui/widgets/framelib.h"
#include "ui/widgets/preview.h"
#include "ui/widgets/videolist.h"

#include "fixtures.h"
#include "pixels.h"
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace cadrilumen::ui {
namespace {

using test::count_colour;

// Before the test's main creates the application, which reads it.
const bool SCALED = qputenv("QT_SCALE_FACTOR", "2");

const QColor STILL_GREEN(20, 200, 40);
const QColor FRAME_RED(200, 30, 60);
const Rect WINDOW{90, 340, 900, 1240};

TEST(PreviewOnAScaledDisplay, ComposedAtTheScreensDensityWithTheSameGeometry) {
  QTemporaryDir dir;
  const QString frame = fixtures::make_frame_png(dir.filePath(QStringLiteral("frame.png")));
  const QString still =
      fixtures::make_picture(dir.filePath(QStringLiteral("still.png")), 640, 1138, STILL_GREEN);
  std::vector<Rect> rects;
  PreviewCanvas canvas;
  QObject::connect(&canvas, &PreviewCanvas::rectDragged, &canvas,
                   [&](const Rect& r) { rects.push_back(r); });
  canvas.canvas->setFixedSize(270, 480);
  canvas.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
  ASSERT_TRUE(SCALED);
  ASSERT_DOUBLE_EQ(canvas.canvas->devicePixelRatioF(), 2.0);

  canvas.set_all(frame, {1080, 1920}, still, WINDOW, false, std::nullopt);
  const QImage& shown = canvas.canvas->picture();
  // Twice the widget's pixels: 1080 x 1920 at half scale, the template's own corner on the
  // surface's.
  ASSERT_EQ(shown.size(), QSize(540, 960));
  EXPECT_DOUBLE_EQ(shown.devicePixelRatio(), 2.0);
  EXPECT_EQ(shown.pixelColor(10, 10).rgb(), FRAME_RED.rgb());
  EXPECT_EQ(shown.pixelColor(270, 480).rgb(), STILL_GREEN.rgb());
  // The handle: 14 widget pixels inside the corner at (495, 790) / 2, so 28 device pixels.
  EXPECT_EQ(count_colour(shown, theme::ACCENT_2, QRect(470, 765, 24, 24)), 24 * 24);

  // A drag of 10 widget pixels is 40 template pixels at a scale of 0.25.
  QTest::mousePress(canvas.canvas, Qt::LeftButton, {}, QPoint(135, 240));
  QTest::mouseMove(canvas.canvas, QPoint(140, 238));
  QTest::mouseMove(canvas.canvas, QPoint(145, 235));
  QTest::mouseRelease(canvas.canvas, Qt::LeftButton, {}, QPoint(145, 235));
  ASSERT_FALSE(rects.empty());
  EXPECT_EQ(rects.back(), (Rect{130, 320, 900, 1240}));
}

TEST(ThumbnailsOnAScaledDisplay, VideoAndGalleryPicturesHaveTwiceThePixelsInTheSameSlots) {
  ASSERT_TRUE(SCALED);
  QTemporaryDir dir;
  const QString photo =
      fixtures::make_picture(dir.filePath(QStringLiteral("thumb.png")), 264, 470, STILL_GREEN);
  VideoList list;
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  const QString video = dir.filePath(QStringLiteral("clip.mp4"));
  list.set_videos({video});
  const auto slot = [&]() -> QLabel* {
    const QList<QLabel*> found = list.findChildren<QLabel*>(QStringLiteral("videoThumb"));
    return found.isEmpty() ? nullptr : found.front();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return slot() != nullptr && slot()->isVisible(); }));
  list.set_thumb(video, photo);
  const QPixmap shown = slot()->pixmap();
  EXPECT_EQ(slot()->size(), QSize(VideoList::THUMB_W, VideoList::THUMB_H));
  EXPECT_EQ(shown.size(), QSize(2 * VideoList::THUMB_W, 2 * VideoList::THUMB_H));
  EXPECT_DOUBLE_EQ(shown.devicePixelRatio(), 2.0);

  FrameLibrary library(nullptr, dir.filePath(QStringLiteral("libthumbs")));
  library.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&library));
  auto* button = library.findChild<QPushButton*>(QStringLiteral("libraryThumb"));
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !button->icon().isNull(); }, 30000));
  EXPECT_EQ(button->iconSize(), FrameLibrary::THUMB);
  const QPixmap thumb = button->icon().pixmap(FrameLibrary::THUMB, 2.0);
  EXPECT_EQ(thumb.size(), FrameLibrary::THUMB * 2);
}

}  // namespace
}  // namespace cadrilumen::ui
