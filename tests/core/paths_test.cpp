#include "core/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#if !defined(Q_OS_WIN)
#include <unistd.h>
#endif

#if !defined(Q_OS_WIN)  // hard and symbolic links made the POSIX way
namespace cadrilumen {
namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("in/sub"))));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("in2"))));
    write(QStringLiteral("in/a.mp4"));
    write(QStringLiteral("in/b.mp4"));
    ASSERT_EQ(::link(native(QStringLiteral("in/a.mp4")).constData(),
                     native(QStringLiteral("in2/hard.mp4")).constData()),
              0);
    ASSERT_TRUE(QFile::link(path(QStringLiteral("in/a.mp4")), path(QStringLiteral("soft.mp4"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("in")), path(QStringLiteral("in_link"))));
  }
  QString path(const QString& relative) const { return dir_.filePath(relative); }
  QByteArray native(const QString& relative) const { return QFile::encodeName(path(relative)); }
  void write(const QString& relative) const {
    QFile file(path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(relative.toUtf8());
  }

  QTemporaryDir dir_;
};

TEST_F(PathsTest, SameFileByIdentity) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"in/a.mp4", "in/a.mp4", true},
      {"in/a.mp4", "in/./sub/../a.mp4", true},
      {"in/a.mp4", "in//a.mp4", true},
      {"in/a.mp4", "in2/hard.mp4", true},  // a hard link is the same file
      {"in/a.mp4", "soft.mp4", true},
      {"in/a.mp4", "in_link/a.mp4", true},
      {"in", "in_link", true},
      {"in", "in/", true},
      {"in/a.mp4", "in/b.mp4", false},
      {"in", "in2", false},
      {"in/missing.mp4", "in/missing.mp4", false},  // only existing files have an identity
      {"in/a.mp4", "in/missing.mp4", false},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(std::string(item.a) + " vs " + item.b);
    const QString a = path(QString::fromLatin1(item.a));
    const QString b = path(QString::fromLatin1(item.b));
    EXPECT_EQ(paths::same_file(a, b), item.same);
    EXPECT_EQ(paths::same_file(b, a), item.same);
  }
  EXPECT_FALSE(paths::same_file(QString(), QString()));
}

TEST_F(PathsTest, LiesInsideByIdentityOfEveryExistingAncestor) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  const Case cases[] = {
      {"in", "in", true},
      {"in/", "in", true},
      {"in/sub", "in", true},
      {"in/sub/new/deeper", "in", true},  // parts that do not exist yet
      {"in_link/sub", "in", true},        // through a link to the input
      {"in/sub", "in_link", true},
      {"in_link/new", "in/", true},
      {"in2", "in", false},  // a sibling whose name starts with the folder's
      {"in2/new", "in", false},
      {".", "in", false},
      {"in", "in/sub", false},
      {"in/a.mp4", "in", true},
      {"elsewhere/new", "in", false},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(std::string(item.path) + " in " + item.folder);
    EXPECT_EQ(paths::lies_inside(path(QString::fromLatin1(item.path)),
                                 path(QString::fromLatin1(item.folder))),
              item.inside);
  }
}

TEST_F(PathsTest, KeyIsAbsoluteAndClean) {
  QDir::setCurrent(dir_.path());
  EXPECT_EQ(paths::key(QStringLiteral("in/./sub/../a.mp4")),
            paths::key(path(QStringLiteral("in/a.mp4"))));
  EXPECT_EQ(paths::key(QStringLiteral("in//sub/")),
            QDir::cleanPath(path(QStringLiteral("in/sub"))));
}

TEST(PathSpelling, InsideOnlyBelowTheFolderWholeName) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  const Case cases[] = {
      {"/app/bin/ffmpeg", "/app/bin", true},
      {"/app/bin/x/y/ffmpeg", "/app/bin/", true},
      {"/app/bin", "/app/bin", true},
      {"/app/binarios/ffmpeg", "/app/bin", false},
      {"/app/bin/../ffmpeg", "/app/bin", false},
      {"/usr/bin/ffmpeg", "/app/bin", false},
      {"/usr/bin/ffmpeg", "/", true},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(std::string(item.path) + " in " + item.folder);
    EXPECT_EQ(
        paths::spelled_inside(QString::fromLatin1(item.path), QString::fromLatin1(item.folder)),
        item.inside);
  }
}

}  // namespace
}  // namespace cadrilumen
#endif
