/*
 * Decides whether a path's volume keeps named data streams: on Windows by reading the volume's
 * flags and then testing the claim with a real file, elsewhere with a constant answer. A query
 * goes from path to volume root to flags to a stored verdict, so the disk is written to only when
 * the flags claim streams and that root has no verdict yet. Callers reach the answer through one
 * accessor, which prefers an atomically swapped replacement over the built-in object.
 */
#include "core/volume.h"

#include "core/paths.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <optional>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <QCoreApplication>

#include <map>
#include <mutex>
#include <string>
#endif

namespace cadrilumen {

#if defined(Q_OS_WIN)
std::optional<bool> _streams_are_kept(const QString& folder) {
  static std::atomic<int> counter{0};
  // Process id and counter keep simultaneous probes apart, e.g. ".cadrilumen-streams-4120-0.a" and
  // then "-1.a".
  const QString base = QStringLiteral(".cadrilumen-streams-%1-%2")
                           .arg(QCoreApplication::applicationPid())
                           .arg(counter.fetch_add(1));
  const auto probe_file = [&](const QString& suffix) {
    return paths::native_absolute(QDir(folder).filePath(base + suffix)).toStdWString();
  };
  const std::wstring first = probe_file(QStringLiteral(".a"));
  const std::wstring second = probe_file(QStringLiteral(".b"));
  const std::wstring stream = L":probe";
  const QByteArray value("kept");
  // Only a failure here gives an empty answer; any later failure counts as false.
  if (!_write_stream(first, {})) {
    return std::nullopt;
  }
  bool kept = _write_stream(first + stream, value);
  // A stream stored as a separate file would also match the pattern, making two entries instead of
  // one.
  kept = kept && QDir(folder)
                         .entryList({base + QStringLiteral("*")},
                                    QDir::AllEntries | QDir::Hidden | QDir::System)
                         .size() == 1;
  // Tried even when kept is already false, since the cleanup needs to know which name the file
  // ended up with.
  const bool moved = MoveFileExW(first.c_str(), second.c_str(), 0) != 0;
  kept = kept && moved && _read_stream(second + stream) == value &&
         GetFileAttributesW((first + stream).c_str()) == INVALID_FILE_ATTRIBUTES;
  // What a volume without real streams left as files of their own goes too.
  DeleteFileW((first + stream).c_str());
  DeleteFileW((second + stream).c_str());
  DeleteFileW(moved ? second.c_str() : first.c_str());
  return kept;
}
#endif

namespace {

class PlatformVolumeInfo final : public VolumeInfo {
 public:
  bool has_named_streams(const QString& path) const override {
#if defined(Q_OS_WIN)
    const std::wstring native = paths::native_absolute(path).toStdWString();
    // The volume's root ("E:\", "\\server\share\" or a mounted folder), which is what
    // GetVolumeInformationW wants.
    wchar_t root[MAX_PATH + 1] = {};
    if (GetVolumePathNameW(native.c_str(), root, MAX_PATH + 1) == 0) {
      return false;
    }
    DWORD flags = 0;
    if (GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) == 0) {
      return false;
    }
    if ((flags & FILE_NAMED_STREAMS) == 0) {
      return false;
    }
    // The flag is trusted only once a probe on the volume agreed with it.
    const std::lock_guard lock(mutex_);
    // The lock stays held during the probe, so concurrent callers wait for its verdict instead of
    // probing the same volume together.
    const auto known = probed_.find(root);
    if (known != probed_.end()) {
      return known->second;
    }
    const QFileInfo info(path);
    // For a file the probe goes into its parent folder.
    const std::optional<bool> kept = _streams_are_kept(info.isDir() ? path : info.path());
    if (!kept) {
      return false;  // nowhere to probe: no mark now, and another folder may tell later
    }
    probed_.emplace(root, *kept);
    return *kept;
#else
    Q_UNUSED(path);
    return true;
#endif
  }

#if defined(Q_OS_WIN)
 private:
  mutable std::mutex mutex_;
  // Keyed by volume root; a verdict, true or false, lasts as long as this object.
  mutable std::map<std::wstring, bool> probed_;
#endif
};

const PlatformVolumeInfo platform_info;
// Not owned; null selects platform_info.
std::atomic<const VolumeInfo*> replaced{nullptr};

}  // namespace

#if defined(Q_OS_WIN)
bool _write_stream(const std::wstring& path, const QByteArray& bytes) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  // A short write counts as failure, while empty bytes succeed with 0 written, which is how the
  // probe creates its bare file.
  const bool ok = WriteFile(handle, bytes.constData(), static_cast<DWORD>(bytes.size()), &written,
                            nullptr) != 0 &&
                  written == static_cast<DWORD>(bytes.size());
  CloseHandle(handle);
  return ok;
}

QByteArray _read_stream(const std::wstring& path) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return {};
  }
  char bytes[1024];
  DWORD size = 0;
  const bool read = ReadFile(handle, bytes, sizeof bytes, &size, nullptr) != 0;
  CloseHandle(handle);
  // An empty stream and a failed read look the same, so the probe compares against non-empty
  // bytes.
  return read ? QByteArray(bytes, static_cast<qsizetype>(size)) : QByteArray();
}
#endif

const VolumeInfo& volume_info() {
  const VolumeInfo* info = replaced.load();
  return info != nullptr ? *info : platform_info;
}

void set_volume_info(const VolumeInfo* info) {
  replaced.store(info);
}

}  // namespace cadrilumen
