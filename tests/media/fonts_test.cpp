#include "media/fonts.h"

#include "media/drawing_thread.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QRawFont>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

using namespace cadrilumen;

namespace {

const QString BOLD = QStringLiteral("DejaVuSans-Bold.ttf");

// Restores the working folder when a test changed it.
class CurrentFolder {
 public:
  explicit CurrentFolder(const QString& path) : previous_(QDir::currentPath()) {
    EXPECT_TRUE(QDir::setCurrent(path));
  }
  ~CurrentFolder() { QDir::setCurrent(previous_); }

 private:
  QString previous_;
};

}  // namespace

TEST(FontsTest, FindsSystemFontsRecursivelyIgnoringCase) {
  const QString path = find_font_file(BOLD);
  ASSERT_FALSE(path.isEmpty()) << "fonts-dejavu-core is needed for this test";
  EXPECT_TRUE(QFileInfo(path).isAbsolute());
  EXPECT_EQ(QFileInfo(path).fileName(), BOLD);
  const QStringList dirs = system_font_dirs();
  const bool in_system_folder = std::any_of(dirs.begin(), dirs.end(), [&](const QString& dir) {
    return path.startsWith(dir + QLatin1Char('/'));
  });
  EXPECT_TRUE(in_system_folder) << path.toStdString();
  EXPECT_EQ(find_font_file(QStringLiteral("dejavusans-BOLD.TTF")), path);
  EXPECT_TRUE(find_font_file(QStringLiteral("no-such-font.ttf")).isEmpty());
  EXPECT_TRUE(find_font_file(QString()).isEmpty());
}

TEST(FontsTest, CurrentFolderComesFirst) {
  QTemporaryDir dir;
  const QString copy = dir.filePath(BOLD);
  ASSERT_TRUE(QFile::copy(find_font_file(BOLD), copy));
  const CurrentFolder current(dir.path());
  EXPECT_EQ(find_font_file(BOLD), copy);
}

TEST(FontsTest, ListsOnlyExistingFoldersUserFolderFirst) {
  QTemporaryDir home;
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("fonts")));
  const QByteArray previous = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  QStringList dirs = system_font_dirs();
  qputenv("XDG_DATA_HOME", previous);
  ASSERT_FALSE(dirs.isEmpty());
  EXPECT_EQ(dirs.front(), home.filePath(QStringLiteral("fonts")));
  for (const QString& dir : dirs) {
    EXPECT_TRUE(QFileInfo(dir).isDir()) << dir.toStdString();
  }
  EXPECT_EQ(dirs.removeDuplicates(), 0);
}

TEST(FontsTest, LoadsTheExactFaceOfTheFileAtThePixelSize) {
  const QFont font = load_font({QStringLiteral("segoeuib-missing.ttf"), BOLD}, 72);
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(font.pixelSize(), 72);
  // The bold face, not the regular member of the same family that fontconfig also knows.
  EXPECT_EQ(QRawFont::fromFont(font).styleName(), QStringLiteral("Bold"));
  EXPECT_EQ(QRawFont::fromFont(load_font({QStringLiteral("DejaVuSans.ttf")}, 20)).styleName(),
            QStringLiteral("Book"));
}

TEST(FontsTest, FilesThatAreNoFontsGiveTheDefaultFont) {
  QTemporaryDir dir;
  QFile junk(dir.filePath(QStringLiteral("junk.ttf")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a font");
  junk.close();
  EXPECT_FALSE(font_from_file(junk.fileName(), 40));
  EXPECT_FALSE(font_from_file(dir.filePath(QStringLiteral("missing.ttf")), 40));

  const CurrentFolder current(dir.path());
  EXPECT_EQ(load_font({QStringLiteral("junk.ttf"), QStringLiteral("missing.ttf")}, 40),
            QGuiApplication::font());
  EXPECT_EQ(load_font({}, 40), QGuiApplication::font());
}

TEST(FontsTest, LookupIsSafeFromManyThreads) {
  std::vector<std::pair<QString, QString>> results(8);
  std::vector<DrawingThread> threads;
  for (auto& result : results) {
    threads.emplace_back([&result] {
      result = std::pair{find_font_file(BOLD), QFontInfo(load_font({BOLD}, 30)).family()};
    });
  }
  threads.clear();  // joined
  const QString expected = find_font_file(BOLD);
  for (const auto& [path, family] : results) {
    EXPECT_EQ(path, expected);
    EXPECT_EQ(family, QStringLiteral("DejaVu Sans"));
  }
}
