// The window icon as Qt reads it from assets/icon.ico: every size it must read at, each drawn in
// the product's colours. Enlarged copies go to the build folder's ui-screenshots for a look.
#include "fixtures.h"
#include "theme/theme.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace cadrilumen {
namespace {

bool has_colour(const QImage& image, QLatin1String colour, int tolerance) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y).alpha() == 255 &&
          fixtures::near_colour(image.pixelColor(x, y), QColor(colour), tolerance)) {
        return true;
      }
    }
  }
  return false;
}

TEST(WindowIcon, ReadsAtEverySizeInTheProductsColours) {
  const QString path = QStringLiteral(CL_SOURCE_DIR "/assets/icon.ico");
  QImageReader reader(path);
  ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
  std::map<int, QImage> images;
  do {
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.width(), image.height());
    images[image.width()] = image.convertToFormat(QImage::Format_ARGB32);
  } while (reader.jumpToNextImage());
  for (int size : {16, 32, 256}) {
    ASSERT_TRUE(images.count(size)) << size;
    const QImage& image = images[size];
    // Rounded tile: the corners are see-through, the middle is solid.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << size;
    EXPECT_EQ(image.pixelColor(size / 2, size / 2).alpha(), 255) << size;
    EXPECT_TRUE(has_colour(image, theme::ACCENT, 40)) << size;
    EXPECT_TRUE(has_colour(image, theme::ACCENT_2, 40)) << size;
    EXPECT_TRUE(has_colour(image, theme::BG, 6)) << size;
    const QString dir =
        QDir(qEnvironmentVariable("CL_TEST_BUILD_DIR")).filePath(u"ui-screenshots"_s);
    QDir().mkpath(dir);
    image.scaled(256, 256, Qt::KeepAspectRatio, Qt::FastTransformation)
        .save(QDir(dir).filePath(QStringLiteral("icon_%1.png").arg(size)));
  }
  // The icon the window gets offers the same sizes.
  const QIcon icon(path);
  EXPECT_FALSE(icon.isNull());
  EXPECT_EQ(icon.pixmap(QSize(16, 16)).size(), QSize(16, 16));
}

}  // namespace
}  // namespace cadrilumen
