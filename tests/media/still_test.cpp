// The composed still of a frame and a still mark: its pixels, its name by what shapes it, its
// reuse, and the layers it does not take.
#include "media/still.h"
#include "core/paths.h"

#include "fixtures.h"
#include "scoped_config.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

namespace cadrilumen {
namespace {

constexpr QColor kFrame{200, 30, 60, 128};
const QRect kWindow(30, 110, 300, 420);

class ComposedStill : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    ASSERT_TRUE(inputs_.isValid());
    // Stills go to the temporary folder: this test's own.
    temp_folder_.emplace(temp_.path());
    frame_.template_path = fixtures::make_frame_png(at("frame.png"), 360, 640, kWindow, kFrame);
    frame_.canvas_w = 360;
    frame_.canvas_h = 640;
    frame_.x = kWindow.x();
    frame_.y = kWindow.y();
    frame_.w = kWindow.width();
    frame_.h = kWindow.height();
    mark_.enabled = true;
    mark_.image = fixtures::make_picture(at("logo.png"), 60, 30, QColor(20, 60, 230, 160));
  }
  void TearDown() override { temp_folder_.reset(); }

  QString at(const char* name) const {
    return QDir(inputs_.path()).filePath(QString::fromUtf8(name));
  }
  QStringList temp_files() const {
    return QDir(paths::temp_dir()).entryList(QDir::Files | QDir::Hidden);
  }
  QString still(const std::optional<FrameConfig>& frame,
                const std::optional<WatermarkConfig>& wm) const {
    return composed_still(fixtures::system_tools(), frame, wm);
  }

  QTemporaryDir temp_;
  QTemporaryDir inputs_;
  std::optional<fixtures::ScopedTempFolder> temp_folder_;
  FrameConfig frame_;
  WatermarkConfig mark_;
};

// Outside the window the frame lies on opaque black, as on the pad of a render; the window stays
// open where the frame leaves it open.
TEST_F(ComposedStill, FrameOnBlackOutsideTheWindowAndTheWindowOpen) {
  const QString path = still(frame_, std::nullopt);
  ASSERT_FALSE(path.isEmpty());
  // The user's own folder inside the temporary folder.
  EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(paths::temp_dir()).absoluteFilePath());
  EXPECT_EQ(fixtures::system_temp_of(paths::temp_dir()),
            QFileInfo(temp_.path()).absoluteFilePath());
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("cadrilumen_layers_")));
  const QImage image(path);
  ASSERT_EQ(image.size(), QSize(360, 640));
  const QColor outside = image.pixelColor(10, 10);
  EXPECT_EQ(outside.alpha(), 255);
  EXPECT_TRUE(fixtures::near_colour(outside, QColor(100, 15, 30), 3))
      << outside.name().toStdString();
  EXPECT_EQ(image.pixelColor(kWindow.center()).alpha(), 0);
  EXPECT_EQ(temp_files(), QStringList{QFileInfo(path).fileName()}) << "no leftover files";
}

// One still per set of layers, named by what shapes it; the same layers take the same file
// again without composing it anew.
TEST_F(ComposedStill, NamedByTheLayersAndReused) {
  const QString framed = still(frame_, std::nullopt);
  const QString marked = still(frame_, mark_);
  ASSERT_FALSE(framed.isEmpty());
  ASSERT_FALSE(marked.isEmpty());
  EXPECT_NE(framed, marked);
  const QDateTime written = QFileInfo(marked).lastModified();

  WatermarkConfig moved = mark_;
  moved.position = QStringLiteral("top");
  WatermarkConfig over = mark_;
  over.over_frame = true;
  FrameConfig cut = frame_;
  cut.cut_window = true;
  const QStringList others{still(frame_, moved), still(frame_, over), still(cut, mark_)};
  for (const QString& other : others) {
    EXPECT_FALSE(other.isEmpty());
    EXPECT_FALSE(other == framed || other == marked) << other.toStdString();
  }
  EXPECT_EQ(QSet<QString>(others.begin(), others.end()).size(), 3);

  EXPECT_EQ(still(frame_, mark_), marked);
  EXPECT_EQ(QFileInfo(marked).lastModified(), written);

  // New pixels in the same file are other layers.
  fixtures::make_frame_png(frame_.template_path, 360, 640, kWindow, QColor(0, 90, 0));
  const QString repainted = still(frame_, mark_);
  EXPECT_FALSE(repainted.isEmpty());
  EXPECT_NE(repainted, marked);
}

// Layers that one overlay of a still cannot give pixel for pixel stay layers: an animation, no
// frame, and a mark on a see-through veil over the window. A picture that does not decode
// leaves nothing behind.
TEST_F(ComposedStill, LayersItDoesNotTake) {
  // Taken for an animation by its name.
  WatermarkConfig gif = mark_;
  gif.image = at("logo.gif");
  ASSERT_TRUE(QFile::copy(*mark_.image, *gif.image));
  EXPECT_EQ(still(frame_, gif), QString());
  EXPECT_EQ(still(std::nullopt, mark_), QString());

  FrameConfig veiled = frame_;
  QImage veil(360, 640, QImage::Format_ARGB32);
  veil.fill(QColor(200, 30, 60));
  for (int y = kWindow.top(); y <= kWindow.bottom(); ++y) {
    for (int x = kWindow.left(); x <= kWindow.right(); ++x) {
      veil.setPixelColor(x, y, QColor(255, 255, 255, 70));
    }
  }
  veiled.template_path = at("veil.png");
  ASSERT_TRUE(veil.save(veiled.template_path));
  WatermarkConfig centred = mark_;
  centred.position = QStringLiteral("center");
  EXPECT_EQ(still(veiled, centred), QString());
  // The same veil with the mark below the window composes.
  EXPECT_FALSE(still(veiled, mark_).isEmpty());

  FrameConfig broken = frame_;
  broken.template_path = at("broken.png");
  QFile file(broken.template_path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a picture");
  file.close();
  const QStringList before = temp_files();
  EXPECT_EQ(still(broken, mark_), QString());
  EXPECT_EQ(temp_files(), before);
}

}  // namespace
}  // namespace cadrilumen
