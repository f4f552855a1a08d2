// What the render pipeline asks the operating system about the volume that holds a file,
// behind one small interface so that tests can give either answer on any system.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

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

#if defined(Q_OS_WIN)
// Whether a named stream written in `folder` really is part of its file: no directory entry
// appears beside the file, and the stream goes with the file when it is renamed. A volume may
// report FILE_NAMED_STREAMS yet write "file:stream" as a file of its own, which a rename leaves
// behind (as Wine's mapped folders have done). Empty when no probe file can be made there.
std::optional<bool> _streams_are_kept(const QString& folder);

// A named stream ("C:\\videos\\a.mp4:name", or any small file) written whole, or read whole (up
// to 1 KiB; empty when it cannot be read), through the Windows API: Qt's file classes refuse a
// colon in a name.
bool _write_stream(const std::wstring& path, const QByteArray& bytes);
QByteArray _read_stream(const std::wstring& path);
#endif

// The answers in use: the platform's, unless a test replaced them.
const VolumeInfo& volume_info();

// Makes `info` the answers in use until it is called again; nullptr restores the platform's.
// `info` must outlive its use. For tests.
void set_volume_info(const VolumeInfo* info);

}  // namespace cadrilumen
