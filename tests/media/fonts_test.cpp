#include "media/fonts.h"

#include "media/qt_thread.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRawFont>
#include <QTemporaryDir>

#include <vector>

using namespace cadrilumen;

namespace {

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QPainterPath outline(const QString& text, const QFont& font) {
  QPainterPath path;
  path.addText(QPointF(0, 0), font, text);
  return path;
}

}  // namespace

// This test also runs with a font configuration that lists no fonts at all (the machine of a
// user without DejaVu, or Wine): the pictures must not depend on what the machine has.
TEST(FontsTest, TypefacesAreTheShippedFilesWhateverTheMachineHas) {
  for (const auto& [typeface, style] :
       {std::pair{Typeface::Regular, "Book"}, std::pair{Typeface::Bold, "Bold"}}) {
    SCOPED_TRACE(style);
    const QByteArray shipped = contents(typeface_file(typeface));
    ASSERT_FALSE(shipped.isEmpty()) << typeface_file(typeface).toStdString();
    const QFont font = typeface_font(typeface, 72);
    EXPECT_EQ(font.pixelSize(), 72);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
    // The face that draws is the shipped file's, not another member of the family.
    const QRawFont used = QRawFont::fromFont(font);
    const QRawFont file(shipped, 72);
    EXPECT_EQ(used.styleName(), QString::fromLatin1(style));
    for (const char* table : {"head", "name", "glyf"}) {
      EXPECT_EQ(used.fontTable(table), file.fontTable(table)) << table;
    }
    // Real glyphs, not one box for every character.
    const QPainterPath a = outline(QStringLiteral("A"), font);
    const QPainterPath b = outline(QStringLiteral("ç"), font);
    EXPECT_FALSE(a.isEmpty());
    EXPECT_FALSE(b.isEmpty());
    EXPECT_NE(a, b);
  }
}

TEST(FontsTest, IdentityChangesWithTheFileAndNamesItsVersion) {
  const QString regular = typeface_identity(Typeface::Regular);
  const QString bold = typeface_identity(Typeface::Bold);
  EXPECT_NE(regular, bold);
  const QByteArray bytes = contents(typeface_file(Typeface::Bold));
  EXPECT_EQ(bold, QStringLiteral("DejaVu Sans|Bold|2.370|") +
                      QString::fromLatin1(
                          QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
  EXPECT_EQ(font_file_identity(typeface_file(Typeface::Bold)), bold);

  // Another build of the same face: one byte of a glyph differs.
  QTemporaryDir dir;
  QFile copy(dir.filePath(QStringLiteral("DejaVuSans-Bold.ttf")));
  ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
  QByteArray changed = bytes;
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x01);
  copy.write(changed);
  copy.close();
  const QString other = font_file_identity(copy.fileName());
  EXPECT_TRUE(other.startsWith(QStringLiteral("DejaVu Sans|Bold|2.370|")));
  EXPECT_NE(other, bold);
  EXPECT_TRUE(font_file_identity(dir.filePath(QStringLiteral("missing.ttf"))).isEmpty());
}

TEST(FontsTest, FilesThatAreNoFontsLoadNothing) {
  QTemporaryDir dir;
  QFile junk(dir.filePath(QStringLiteral("junk.ttf")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a font");
  junk.close();
  EXPECT_FALSE(font_from_file(junk.fileName(), 40));
  EXPECT_FALSE(font_from_file(dir.filePath(QStringLiteral("missing.ttf")), 40));
}

TEST(FontsTest, LoadingIsSafeFromManyThreads) {
  // Qt's threads, as the program's drawing threads are (see QtThread).
  std::vector<std::pair<QString, QString>> results(8);
  std::vector<QtThread> threads;
  for (auto& result : results) {
    threads.emplace_back([&result] {
      result = std::pair{QFontInfo(typeface_font(Typeface::Bold, 30)).family(),
                         typeface_identity(Typeface::Bold)};
    });
  }
  threads.clear();  // joined
  for (const auto& [family, identity] : results) {
    EXPECT_EQ(family, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(identity, typeface_identity(Typeface::Bold));
  }
}
