#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace cadrilumen::paths {

QString key(const QString& path) {
  const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  return NAME_CASE == Qt::CaseInsensitive ? clean.toLower() : clean;
}

bool listed_before(const QString& a, const QString& b) {
  const QStringList left = QDir::fromNativeSeparators(a).split(QLatin1Char('/'));
  const QStringList right = QDir::fromNativeSeparators(b).split(QLatin1Char('/'));
  return std::lexicographical_compare(
      left.begin(), left.end(), right.begin(), right.end(),
      [](const QString& x, const QString& y) { return x.compare(y, NAME_CASE) < 0; });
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
  QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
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

}  // namespace cadrilumen::paths
