// What the render pipeline asks the operating system about the volume that holds a file,
// behind one small interface so that tests can give either answer on any system.
#pragma once

#include <QString>

namespace cadrilumen {

class VolumeInfo {
 public:
  virtual ~VolumeInfo() = default;
  // Whether the volume holding `path` (an existing file or folder) keeps named data streams
  // beside a file's contents. On Windows this is FILE_NAMED_STREAMS of GetVolumeInformationW
  // (NTFS has them; FAT32 and exFAT do not), confirmed once per volume by a probe file in the
  // folder of `path` whose stream must stay with it through a rename (Wine's mapped folders
  // claim streams and write them as files of their own); elsewhere extended attributes play
  // that part and are simply tried, so the answer is true.
  virtual bool has_named_streams(const QString& path) const = 0;
};

// The answers in use: the platform's, unless a test replaced them.
const VolumeInfo& volume_info();

// Makes `info` the answers in use until it is called again; nullptr restores the platform's.
// `info` must outlive its use. For tests.
void set_volume_info(const VolumeInfo* info);

}  // namespace cadrilumen
