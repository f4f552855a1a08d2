// The one home of the rules by which two paths name the same file or folder: spellings compare
// as the platform compares names, and existing files compare by identity, so that a second way
// into one folder (a link, a bind mount, a junction, a share mapped twice) is seen for what it
// is.
#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstddef>
#include <optional>

namespace cadrilumen::paths {

#if defined(Q_OS_WIN)
inline constexpr Qt::CaseSensitivity NAME_CASE = Qt::CaseInsensitive;
#else
inline constexpr Qt::CaseSensitivity NAME_CASE = Qt::CaseSensitive;
#endif

// Absolute (against the working folder) and clean, in the spelling given: what the program
// stores and hands to ffmpeg.
QString absolute(const QString& path);

// `absolute` in the platform's separators: the spelling of a path handed to ffmpeg or to the
// system.
QString native_absolute(const QString& path);

// Absolute and clean, folded to lower case where names ignore case: the text under which two
// spellings name the same place, whether or not it exists.
QString key(const QString& path);

// Paths in the order the window lists them: folder by folder, then by name, names compared as
// the platform compares them.
bool listed_before(const QString& a, const QString& b);

// What the file system itself knows a file or folder by: device and inode on POSIX systems,
// volume serial number and file index on Windows.
struct FileId {
  quint64 device = 0;
  quint64 index = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};
inline std::size_t qHash(const FileId& id, std::size_t seed = 0) noexcept {
  return qHashMulti(seed, id.device, id.index);
}

// The identity of the existing file or folder at `path`, links followed; none when it cannot be
// reached.
std::optional<FileId> file_id(const QString& path);

// The whole content of the file at `path`, read without ever keeping the user from deleting,
// renaming or replacing it meanwhile (Windows refuses that while a file is open without delete
// sharing, as Qt opens it); none when it cannot be opened or read.
std::optional<QByteArray> read_shared(const QString& path);

// True when a file (not a folder) is at `path` once a deletion or a replacement under way has
// settled: on Windows a file deleted while another program still reads it keeps its name,
// unopenable, until that program lets go of it, and one being replaced refuses opening for a
// moment; both are waited for a moment, as read_shared waits. Off the UI thread.
bool is_file_settled(const QString& path);

// True when both paths reach one existing file or folder (hard links and every other second
// path included); false when either does not exist.
bool same_file(const QString& a, const QString& b);

// True when `path` is `folder` or lies below it by spelling alone: both absolute and clean,
// names compared as the platform compares them, so "/app/binarios" is not below "/app/bin".
// Nothing needs to exist and links are not followed.
bool spelled_inside(const QString& path, const QString& folder);

// The deepest folder holding the parent folders of every file; the current folder for an empty
// list; the first file's parent folder when the files share no root.
QString common_root(const QStringList& files);

// True when `path` is `folder` or lies below it, by identity: every existing ancestor of `path`
// (links resolved) is compared with `folder`. The parts of `path` that do not exist yet count
// by their spelling. This is the refusal of an output folder inside an input folder.
bool lies_inside(const QString& path, const QString& folder);

// The folder for the program's own temporary files (drawn frames, text marks, composed stills).
// On Windows the system's temporary folder, which is the user's own; elsewhere a folder of this
// user's inside it, readable by nobody else, since /tmp is shared: another user's file of the
// same name could neither be replaced nor trusted. Made when missing.
QString temp_dir();

#if !defined(Q_OS_WIN)
// The private folder inside `base`: "cadrilumen-<user id>" when it is this user's folder (not
// a link, nobody else's access), made when missing; else a new private folder of a name nobody
// can guess.
QString _private_folder_in(const QString& base);
#endif

}  // namespace cadrilumen::paths
