#include "core/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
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

// The program's temporary files live in a folder of the user's own inside the shared temporary
// folder: made private, kept when it is really the user's, never one that another user (or a
// link) holds under its name.
TEST(PrivateTempFolder, TheUsersOwnFolderOrANewOneNeverAnotherUsersOrALink) {
  QTemporaryDir base;
  ASSERT_TRUE(base.isValid());
  const QString mine = QDir(base.path()).filePath(QStringLiteral("cadrilumen-%1").arg(::getuid()));
  const QString made = paths::_private_folder_in(base.path());
  EXPECT_EQ(made, mine);
  struct stat facts {};
  ASSERT_EQ(::lstat(QFile::encodeName(made).constData(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
  EXPECT_EQ(paths::_private_folder_in(base.path()), mine) << "the user's folder is kept";

  // Open to others, or a link to somewhere else: a new private folder instead.
  ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0777), 0);
  const QString instead = paths::_private_folder_in(base.path());
  EXPECT_NE(instead, mine);
  EXPECT_TRUE(QFileInfo(instead).isDir());
  ASSERT_TRUE(QDir(mine).removeRecursively());
  const QString elsewhere = QDir(base.path()).filePath(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  ASSERT_TRUE(QFile::link(elsewhere, mine));
  const QString past_link = paths::_private_folder_in(base.path());
  EXPECT_NE(past_link, mine);
  EXPECT_FALSE(QFileInfo(past_link).isSymLink());
  EXPECT_EQ(QFileInfo(paths::temp_dir()).path(), QFileInfo(QDir::tempPath()).absoluteFilePath());
}

}  // namespace
}  // namespace cadrilumen
#endif

// Reading and finding files as the pictures' readers do, on every platform.
namespace cadrilumen {
namespace {

void write_file(const QString& file, const QByteArray& bytes) {
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  ASSERT_EQ(out.write(bytes), bytes.size());
}

// A whole file of several read chunks comes back byte for byte, and the file can go at once;
// a file that is not there gives nothing.
TEST(SharedRead, TheWholeFileOrNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("moldura.png"));
  QByteArray bytes;
  for (int i = 0; i < 200000; ++i) {
    bytes.append(static_cast<char>(i * 7 % 251));
  }
  write_file(file, bytes);
  EXPECT_EQ(paths::read_shared(file), bytes);
  EXPECT_TRUE(QFile::remove(file));
  EXPECT_EQ(paths::read_shared(file), std::nullopt);
  EXPECT_EQ(paths::read_shared(dir.path()), std::nullopt);
}

// Whether a run's planning finds a file at a path: a folder or a deleted file is none, a file
// another program is writing without sharing is one (only not readable for a moment).
TEST(SettledFile, AFileAndNothingElse) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("moldura.png"));
  write_file(file, "png");
  EXPECT_TRUE(paths::is_file_settled(file));
  EXPECT_FALSE(paths::is_file_settled(dir.path()));
  EXPECT_FALSE(paths::is_file_settled(dir.filePath(QStringLiteral("sumiu.png"))));
#if defined(Q_OS_WIN)
  const HANDLE writer =
      CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(file).utf16()), GENERIC_WRITE,
                  0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(paths::is_file_settled(file));
  CloseHandle(writer);
#endif
  ASSERT_TRUE(QFile::remove(file));
  EXPECT_FALSE(paths::is_file_settled(file));
}

}  // namespace
}  // namespace cadrilumen
