/*
 * Checks the picture drawn for a text watermark and the cache that holds it. Each test gets its
 * own temporary folder, so a cache file found there was put there by that test. The cache tests
 * plant recognisable bytes in a file and look whether they survive the next call, which tells
 * reuse from redrawing. The others examine the drawn pixels, the typeface, and the errors for
 * blank text and for an output that cannot be written.
 */
#include "media/textmark.h"
#include "core/paths.h"
#include "scoped_config.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace cadrilumen;

namespace {

// Points the temporary folder at a fresh directory, so cache files of other runs do not count.
class TextmarkTest : public ::testing::Test {
 protected:
  // Declared before temp_folder_, which needs its path. Members are destroyed in reverse order, so
  // the redirection ends before the folder is deleted.
  QTemporaryDir dir;

 private:
  fixtures::ScopedTempFolder temp_folder_{dir.path()};
};

// Smallest box around all pixels that are not fully transparent; a null rectangle if there are
// none. right() and bottom() of the result name the last column and row inside the box.
QRect opaque_bounds(const QImage& image) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 0) {
        bounds |= QRect(x, y, 1, 1);
      }
    }
  }
  return bounds;
}

// Replaces the whole file, as WriteOnly truncates it. A failed ASSERT here leaves only this
// helper, not the calling test.
void overwrite(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// A file that cannot be opened yields empty bytes, which match none of the markers the tests
// plant.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST_F(TextmarkTest, CacheFileIsNamedAfterTheTrimmedTextAndTheFont) {
  const QString name = QFileInfo(text_watermark_cache_path(QStringLiteral("@perfil"))).fileName();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^cadrilumen_wm_[0-9a-f]{12}\\.png$"))
                  .match(name)
                  .hasMatch())
      << name.toStdString();
  EXPECT_EQ(QFileInfo(text_watermark_cache_path(QStringLiteral("@perfil"))).path(),
            paths::temp_dir());
  // Confirms that the redirection is in force; otherwise the tests would work on the machine's
  // real temporary folder.
  EXPECT_EQ(fixtures::system_temp_of(paths::temp_dir()), dir.path());
  EXPECT_EQ(text_watermark_cache_path(QStringLiteral("\t @perfil \n")),
            text_watermark_cache_path(QStringLiteral("@perfil")));
  EXPECT_NE(text_watermark_cache_path(QStringLiteral("marca ção")),
            text_watermark_cache_path(QStringLiteral("@perfil")));
}

// A picture cached under the text alone (by earlier versions, perhaps drawn with boxes while the
// machine had no fonts) is not taken for the picture of this text in this typeface.
TEST_F(TextmarkTest, PictureCachedUnderTheTextAloneIsNotReused) {
  const QByteArray digest =
      QCryptographicHash::hash(QByteArrayLiteral("@perfil"), QCryptographicHash::Sha1).toHex();
  // The first 12 of the digest's 40 hex digits, in the same name pattern as the real cache files.
  const QString stale = dir.filePath(
      QStringLiteral("cadrilumen_wm_%1.png").arg(QString::fromLatin1(digest.left(12))));
  overwrite(stale, "boxes");
  const QString path = render_text_png(QStringLiteral("@perfil"));
  EXPECT_NE(path, stale);
  EXPECT_FALSE(QImage(path).isNull());
  EXPECT_EQ(contents(stale), QByteArray("boxes"));
}

TEST_F(TextmarkTest, SameTrimmedTextReusesTheCacheFileWithoutDrawing) {
  const QString first = render_text_png(QStringLiteral("  @perfil "));
  EXPECT_EQ(first, text_watermark_cache_path(QStringLiteral("@perfil")));
  ASSERT_FALSE(QImage(first).isNull());

  // A redraw would replace these bytes with a PNG.
  overwrite(first, "kept");
  EXPECT_EQ(render_text_png(QStringLiteral("@perfil")), first);
  EXPECT_EQ(contents(first), QByteArray("kept"));
}

TEST_F(TextmarkTest, ExplicitOutputIsAlwaysRedrawn) {
  // The folder `sub` does not exist yet, so the call has to create it.
  const QString out = dir.filePath(QStringLiteral("sub/mark.png"));
  EXPECT_EQ(render_text_png(QStringLiteral("@perfil"), out), out);
  const QImage drawn(out);
  ASSERT_FALSE(drawn.isNull());
  overwrite(out, "stale");
  EXPECT_EQ(render_text_png(QStringLiteral("@perfil"), out), out);
  EXPECT_EQ(QImage(out), drawn);
  // Drawing to a given path must leave no cache file behind.
  EXPECT_FALSE(QFileInfo::exists(text_watermark_cache_path(QStringLiteral("@perfil"))));
}

TEST_F(TextmarkTest, InkSitsInsideTheMarginsWithTheShadowBelowRight) {
  const QImage image(render_text_png(QStringLiteral("@perfil")));
  ASSERT_FALSE(image.isNull());
  ASSERT_TRUE(image.hasAlphaChannel());

  // Measured independently with the font's own metrics: the ink box plus 2 x 40 and 2 x 24.
  const QRectF tight = QFontMetricsF(_load_font(96)).tightBoundingRect(QStringLiteral("@perfil"));
  // 80 and 48 are the two side margins and the top and bottom margins taken together.
  EXPECT_NEAR(image.width() - 80, tight.width(), 2.0);
  EXPECT_NEAR(image.height() - 48, tight.height(), 2.0);

  // The text starts at the margins; the shadow adds 3 pixels right and down.
  const QRect bounds = opaque_bounds(image);
  EXPECT_NEAR(bounds.left(), 40, 1);
  EXPECT_NEAR(bounds.top(), 24, 1);
  // bounds.right() is the last inked column: the width less the margin of 40, less 1 because
  // columns count from 0, plus the shadow's 3. A picture 400 wide would give 362.
  EXPECT_NEAR(bounds.right(), image.width() - 40 - 1 + 3, 1);
  EXPECT_NEAR(bounds.bottom(), image.height() - 24 - 1 + 3, 1);

  for (const QPoint corner :
       {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
        QPoint(image.width() - 1, image.height() - 1)}) {
    EXPECT_EQ(image.pixel(corner), 0u) << corner.x() << "," << corner.y();
  }

  int white = 0;
  int shadow = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      // Only pure colours are counted. Blended edge pixels match neither, so the limits below are
      // loose minimums and not exact counts.
      white += pixel == qRgba(255, 255, 255, 255);
      shadow += pixel == qRgba(0, 0, 0, 190);
    }
  }
  EXPECT_GT(white, 500);
  EXPECT_GT(shadow, 50);
}

TEST_F(TextmarkTest, UsesTheShippedBoldTypefaceAtTheBaseSize) {
  const QFont font = _load_font(96);
  // QFontInfo reports the font really in use, whereas QFont would only repeat the requested family
  // and hide a substitution.
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(QRawFont::fromFont(font).styleName(), QStringLiteral("Bold"));
  EXPECT_EQ(font.pixelSize(), 96);
}

TEST_F(TextmarkTest, BlankTextIsRefused) {
  for (const QString& text : {QString(), QStringLiteral(""), QStringLiteral(" \t\n ")}) {
    try {
      render_text_png(text);
      // Not fatal, so the remaining blank texts are still tried.
      ADD_FAILURE() << "no error for \"" << text.toStdString() << "\"";
    } catch (const TextWatermarkError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("texto da marca d'água está vazio"));
    }
  }
  // The refusal has to come before any file is created.
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(TextmarkTest, UnwritableOutputRaises) {
  // `file` is a regular file, so no folder of that name can be made to hold x.png.
  overwrite(dir.filePath(QStringLiteral("file")), "x");
  EXPECT_THROW(
      render_text_png(QStringLiteral("@perfil"), dir.filePath(QStringLiteral("file/x.png"))),
      TextWatermarkError);
}
