#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <algorithm>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace cadrilumen::paths {

QString absolute(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString native_absolute(const QString& path) {
  return QDir::toNativeSeparators(absolute(path));
}

QString key(const QString& path) {
  const QString clean = absolute(path);
  return NAME_CASE == Qt::CaseInsensitive ? clean.toLower() : clean;
}

bool listed_before(const QString& a, const QString& b) {
  const QStringList left = QDir::fromNativeSeparators(a).split(QLatin1Char('/'));
  const QStringList right = QDir::fromNativeSeparators(b).split(QLatin1Char('/'));
  return std::lexicographical_compare(
      left.begin(), left.end(), right.begin(), right.end(),
      [](const QString& x, const QString& y) { return x.compare(y, NAME_CASE) < 0; });
}

bool spelled_inside(const QString& path, const QString& folder) {
  const QString clean_path = absolute(path);
  QString clean_folder = absolute(folder);
  if (clean_path.compare(clean_folder, NAME_CASE) == 0) {
    return true;
  }
  if (!clean_folder.endsWith(QLatin1Char('/'))) {
    clean_folder += QLatin1Char('/');  // "/" and "C:/" end with one already
  }
  return clean_path.startsWith(clean_folder, NAME_CASE);
}

QString common_root(const QStringList& files) {
  if (files.isEmpty()) {
    return QDir::currentPath();
  }
  QString first_parent = QDir::cleanPath(QFileInfo(files.front()).path());
  const bool absolute = QDir::isAbsolutePath(first_parent);
  QStringList common = first_parent.split(QLatin1Char('/'));
  for (const QString& file : files) {
    const QString parent = QDir::cleanPath(QFileInfo(file).path());
    if (QDir::isAbsolutePath(parent) != absolute) {
      return first_parent;
    }
    const QStringList parts = parent.split(QLatin1Char('/'));
    qsizetype shared = 0;
    while (shared < common.size() && shared < parts.size() &&
           parts[shared].compare(common[shared], NAME_CASE) == 0) {
      ++shared;
    }
    common = common.mid(0, shared);
  }
  if (common.isEmpty()) {
    // Absolute paths that differ already in their root (another drive) share nothing; relative
    // ones always share the current folder.
    return absolute ? first_parent : QStringLiteral(".");
  }
  QString root = common.join(QLatin1Char('/'));
  if (root.isEmpty() || root.endsWith(QLatin1Char(':'))) {
    root += QLatin1Char('/');  // "/" or a drive's root folder "C:/"
  }
  return root;
}

std::optional<FileId> file_id(const QString& path) {
  if (path.isEmpty()) {
    return std::nullopt;
  }
#if defined(Q_OS_WIN)
  // Backup semantics opens folders too; no access rights are needed to read the identity.
  const HANDLE handle =
      CreateFileW(reinterpret_cast<LPCWSTR>(
                      QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).utf16()),
                  0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool read = GetFileInformationByHandle(handle, &information) != 0;
  CloseHandle(handle);
  if (!read) {
    return std::nullopt;
  }
  return FileId{
      information.dwVolumeSerialNumber,
      (static_cast<quint64>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
#else
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
    return std::nullopt;
  }
  return FileId{static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino)};
#endif
}

#if defined(Q_OS_WIN)
namespace {

// `path` opened for reading with every sharing, or an invalid handle with GetLastError() saying
// why. A file another program is replacing at that moment refuses the open briefly, and one
// deleted while another handle still holds it open keeps its name, unopenable, until that
// handle closes: both are tried again for a moment.
HANDLE open_shared(const QString& path) {
  const QString name = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 50 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    handle = CreateFileW(reinterpret_cast<LPCWSTR>(name.utf16()), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
      break;
    }
    QThread::msleep(10);
  }
  SetLastError(error);
  return handle;
}

}  // namespace
#endif

bool is_file_settled(const QString& path) {
  if (!QFileInfo(path).isFile()) {
    return false;
  }
#if defined(Q_OS_WIN)
  // Windows still lists a file whose deletion waits for another handle to close.
  const HANDLE handle = open_shared(path);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }
  CloseHandle(handle);
#endif
  return true;
}

std::optional<QByteArray> read_shared(const QString& path) {
#if defined(Q_OS_WIN)
  const HANDLE handle = open_shared(path);
  if (handle == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  QByteArray bytes;
  if (LARGE_INTEGER size{}; GetFileSizeEx(handle, &size) != 0) {
    bytes.reserve(static_cast<qsizetype>(size.QuadPart));
  }
  bool whole = true;
  char chunk[64 * 1024];
  DWORD got = 0;
  while (whole) {
    if (ReadFile(handle, chunk, sizeof chunk, &got, nullptr) == 0) {
      whole = false;
    } else if (got == 0) {
      break;
    } else {
      bytes.append(chunk, static_cast<qsizetype>(got));
    }
  }
  CloseHandle(handle);
  if (!whole) {
    return std::nullopt;
  }
  return bytes;
#else
  // Unix lets an open file be deleted or replaced.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    return std::nullopt;
  }
  return bytes;
#endif
}

bool same_file(const QString& a, const QString& b) {
  const std::optional<FileId> first = file_id(a);
  return first.has_value() && first == file_id(b);
}

bool lies_inside(const QString& path, const QString& folder) {
  if (key(path) == key(folder)) {
    return true;
  }
  const std::optional<FileId> target = file_id(folder);
  if (!target) {
    return false;
  }
  // The deepest existing part, with its links resolved, so that its ancestors are the real ones.
  QString existing = absolute(path);
  while (!QFileInfo::exists(existing)) {
    const QString parent = QFileInfo(existing).path();
    if (parent == existing) {
      return false;
    }
    existing = parent;
  }
  QString ancestor = QFileInfo(existing).canonicalFilePath();
  if (ancestor.isEmpty()) {
    ancestor = existing;
  }
  for (;;) {
    if (file_id(ancestor) == target) {
      return true;
    }
    const QString parent = QFileInfo(ancestor).path();
    if (parent == ancestor) {
      return false;
    }
    ancestor = parent;
  }
}

#if !defined(Q_OS_WIN)
QString _private_folder_in(const QString& base) {
  QString mine = QDir(base).filePath(QStringLiteral("cadrilumen-%1").arg(::getuid()));
  const QByteArray name = QFile::encodeName(mine);
  ::mkdir(name.constData(), 0700);  // fails harmlessly when it is there already
  struct stat facts {};
  if (::lstat(name.constData(), &facts) == 0 && S_ISDIR(facts.st_mode) &&
      facts.st_uid == ::getuid() && (facts.st_mode & 077) == 0) {
    return mine;
  }
  // Taken by somebody else (or open to others): a fresh folder that only this run knows.
  QByteArray pattern = QFile::encodeName(QDir(base).filePath(QStringLiteral("cadrilumen-XXXXXX")));
  if (::mkdtemp(pattern.data()) != nullptr) {
    return QFile::decodeName(pattern);
  }
  return base;
}
#endif

QString temp_dir() {
#if defined(Q_OS_WIN)
  return QDir::tempPath();
#else
  return _private_folder_in(QDir::tempPath());
#endif
}

}  // namespace cadrilumen::paths
