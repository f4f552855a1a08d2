#include "core/volume.h"

#include "core/paths.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#endif

namespace cadrilumen {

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
    return (flags & FILE_NAMED_STREAMS) != 0;
#else
    Q_UNUSED(path);
    return true;
#endif
  }
};

const PlatformVolumeInfo platform_info;
std::atomic<const VolumeInfo*> replaced{nullptr};

}  // namespace

const VolumeInfo& volume_info() {
  const VolumeInfo* info = replaced.load();
  return info != nullptr ? *info : platform_info;
}

void set_volume_info(const VolumeInfo* info) {
  replaced.store(info);
}

}  // namespace cadrilumen
