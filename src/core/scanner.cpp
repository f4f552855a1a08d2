#include "core/scanner.h"

#include "core/paths.h"
#include "core/renderer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <cstring>

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace cadrilumen {
namespace {

using paths::NAME_CASE;

// Position of the dot that starts a name's last extension, or -1. A leading dot (".mp4") and a
// trailing one ("clip.") start no extension.
qsizetype extension_dot(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > 0 && dot < name.size() - 1 ? dot : -1;
}

QString last_extension(const QString& name) {
  const qsizetype dot = extension_dot(name);
  return dot < 0 ? QString() : name.mid(dot).toLower();
}

QString stem(const QString& name) {
  const qsizetype dot = extension_dot(name);
  return dot < 0 ? name : name.left(dot);
}

// The longest a file name may be: 255 UTF-16 code units on Windows' own volumes, 255 bytes on
// Linux's (ext4 and the like), also behind a Windows share or under Wine. A name of at most 255
// bytes of UTF-8 fits both, so the renders land wherever the output folder lives.
constexpr qsizetype NAME_LIMIT_BYTES = 255;

// `<head><tail>` with `head` shortened, whole characters at a time, until the name fits the
// limit of every file system (see NAME_LIMIT_BYTES).
QString fitted_name(QString head, const QString& tail) {
  while (!head.isEmpty() && (head + tail).toUtf8().size() > NAME_LIMIT_BYTES) {
    head.chop(head.size() >= 2 && head.back().isLowSurrogate() ? 2 : 1);
  }
  return head + tail;
}

// `<output_dir>/<sub_folder>/<stem><suffix>.mp4`, or `<stem>_editado.mp4` beside the source when
// that would be the source itself.
QString destination_for(const QString& src, const QString& sub_folder, const QString& output_dir,
                        const QString& suffix) {
  const QString source_stem = stem(QFileInfo(src).fileName());
  const QString folder = QDir::cleanPath(QDir(output_dir).filePath(sub_folder)) + QLatin1Char('/');
  QString dst = folder + fitted_name(source_stem, suffix + QStringLiteral(".mp4"));
  if (paths::same_file(dst, src)) {
    return folder + fitted_name(source_stem, QStringLiteral("_editado.mp4"));
  }
  return dst;
}

// Two sources may map to one destination (clip.mov and clip.mp4 in one folder, or picked files
// of the same name from outside the root), and a destination may already be a file of the
// user's (clip.mov beside clip.mp4 when the output folder is the input folder, whether or not
// clip.mp4 is in the list): every later one, and every one that is taken, gets `<name>_<n>.mp4`
// with the smallest n that no other job of the list uses, so one render never overwrites another
// or a file of the user's, and the names are the same on every run over the same list.
// A file counts as the user's when it is a source of the list or lies in a folder that holds
// sources (or is `input_root`); existing files of any other output folder are earlier renders,
// replaced when skipping is off. A file that this job's own earlier render wrote (it carries the
// job's source name) is this job's output, not the user's: it keeps its name, so a second run
// over an output folder that is the input folder skips it, and renders it again without skipping.
void make_destinations_unique(std::vector<QString>& destinations, const QStringList& sources,
                              const QString& input_root) {
  // By identity, so that a destination folder that is a source folder reached another way (a
  // bind mount, a junction, a share mapped twice) still protects the sources in it.
  QSet<paths::FileId> source_files;
  QSet<paths::FileId> source_folders;
  const auto add = [](QSet<paths::FileId>& set, const QString& path) {
    if (const std::optional<paths::FileId> id = paths::file_id(path)) {
      set.insert(*id);
    }
  };
  for (const QString& src : sources) {
    add(source_files, src);
    add(source_folders, QFileInfo(paths::absolute(src)).path());
  }
  add(source_folders, input_root);
  const auto contains = [](const QSet<paths::FileId>& set, const QString& path) {
    const std::optional<paths::FileId> id = paths::file_id(path);
    return id.has_value() && set.contains(*id);
  };
  const auto users_file = [&](const QString& path, const QString& src) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
      return false;
    }
    const bool protected_place =
        contains(source_files, path) || contains(source_folders, info.path());
    return protected_place && _rendered_from(path) != QFileInfo(src).fileName();
  };
  QSet<QString> natural;
  for (const QString& dst : destinations) {
    natural.insert(paths::key(dst));
  }
  QSet<QString> assigned;
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    QString& dst = destinations[i];
    const QString& src = sources[static_cast<qsizetype>(i)];
    if (assigned.contains(paths::key(dst)) || users_file(dst, src)) {
      const QFileInfo info(dst);
      const QString folder = info.path() + QLatin1Char('/');
      for (int n = 2;; ++n) {
        const QString candidate =
            folder + fitted_name(info.completeBaseName(), QStringLiteral("_%1.mp4").arg(n));
        const QString key = paths::key(candidate);
        if (!natural.contains(key) && !assigned.contains(key) && !users_file(candidate, src)) {
          dst = candidate;
          break;
        }
      }
    }
    assigned.insert(paths::key(dst));
  }
}

// Jobs for `sources` (in order) with the sub-folder of each below `output_dir`.
std::vector<Job> make_jobs(const QStringList& sources, const QStringList& sub_folders,
                           const QString& input_root, const QString& output_dir, bool skip_existing,
                           const QString& suffix) {
  std::vector<QString> destinations;
  destinations.reserve(sources.size());
  for (qsizetype i = 0; i < sources.size(); ++i) {
    destinations.push_back(destination_for(sources[i], sub_folders[i], output_dir, suffix));
  }
  make_destinations_unique(destinations, sources, input_root);

  // A source that is another job's destination and carries that job's source name is that
  // job's earlier output (the output folder is the input folder): it is not rendered again.
  QSet<paths::FileId> own_outputs;
  for (qsizetype i = 0; i < sources.size(); ++i) {
    const QString& dst = destinations[static_cast<std::size_t>(i)];
    if (_rendered_from(dst) == QFileInfo(sources[i]).fileName()) {
      if (const std::optional<paths::FileId> id = paths::file_id(dst)) {
        own_outputs.insert(*id);
      }
    }
  }
  std::vector<Job> jobs;
  jobs.reserve(sources.size());
  for (qsizetype i = 0; i < sources.size(); ++i) {
    const std::optional<paths::FileId> source_id = paths::file_id(sources[i]);
    if (source_id && own_outputs.contains(*source_id)) {
      continue;
    }
    Job job;
    job.index = static_cast<int>(jobs.size()) + 1;
    job.src = sources[i];
    job.dst = destinations[static_cast<std::size_t>(i)];
    job.status =
        skip_existing && QFileInfo(job.dst).isFile() ? JobStatus::SKIPPED : JobStatus::PENDING;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// The folder part of `path` below `root` ("." directly in it), compared component by component
// without resolving links; nullopt when `path` does not lie below `root`.
std::optional<QString> sub_folder_below(const QString& path, const QString& root) {
  QString prefix = paths::absolute(root);
  if (!prefix.endsWith(QLatin1Char('/'))) {
    prefix += QLatin1Char('/');
  }
  const QString clean = paths::absolute(path);
  if (!clean.startsWith(prefix, NAME_CASE)) {
    return std::nullopt;
  }
  return QFileInfo(clean.mid(prefix.size())).path();
}

#ifndef Q_OS_WIN
// Windows names are UTF-16: only POSIX names can fail this.
bool valid_utf8(const char* bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(QByteArrayView(bytes));
  return !decoder.hasError() && !text.isNull();
}
#endif

// Videos whose path below `folder` is not valid UTF-8. Qt's directory listing leaves such names
// out without a word (no QString path could reach them), so the folder is read here with the
// system's own calls, only to count them. Windows names are UTF-16 and always readable.
int count_undecodable(const QByteArray& native, bool recursive,
                      const std::function<bool()>& stopped, bool inside_undecodable = false) {
#ifdef Q_OS_WIN
  Q_UNUSED(native);
  Q_UNUSED(recursive);
  Q_UNUSED(stopped);
  Q_UNUSED(inside_undecodable);
  return 0;
#else
  DIR* dir = ::opendir(native.constData());
  if (dir == nullptr) {
    return 0;
  }
  int count = 0;
  std::vector<std::pair<QByteArray, bool> > below;
  while (const dirent* entry = ::readdir(dir)) {
    if (stopped && stopped()) {
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
      continue;
    }
    const QByteArray path = native + '/' + name;
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
      continue;
    }
    const bool readable = !inside_undecodable && valid_utf8(name);
    if (S_ISDIR(status.st_mode)) {
      if (recursive) {
        below.emplace_back(path, !readable);
      }
    } else if (S_ISREG(status.st_mode) && !readable &&
               VIDEO_EXTS.contains(last_extension(QString::fromUtf8(name)))) {
      ++count;
    }
  }
  ::closedir(dir);
  for (const auto& [path, undecodable] : below) {
    count += count_undecodable(path, recursive, stopped, undecodable);
  }
  return count;
#endif
}

}  // namespace

QStringList find_videos(const QString& input_dir, bool recursive, int* undecodable,
                        const std::function<bool()>& stopped) {
  if (undecodable != nullptr) {
    *undecodable = 0;
  }
  const QFileInfo root(input_dir);
  if (input_dir.isEmpty() || !root.isDir()) {
    return {};
  }
  // Without FollowSymlinks the iterator does not enter links to folders.
  QDirIterator it(root.absoluteFilePath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
  // Keys in UTF-8, whose byte order is the order of code points (UTF-16 units would put an
  // emoji before U+FF41).
  struct Entry {
    QByteArray folder_key;
    QByteArray name_key;
    QString path;
  };
  std::vector<Entry> entries;
  while (it.hasNext()) {
    if (stopped && stopped()) {
      return {};
    }
    const QFileInfo info(it.next());
    if (!VIDEO_EXTS.contains(last_extension(info.fileName())) ||
        _is_render_temporary(info.fileName())) {
      continue;
    }
    entries.push_back(
        {info.path().toLower().toUtf8(), info.fileName().toLower().toUtf8(), info.filePath()});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.folder_key, a.name_key) < std::tie(b.folder_key, b.name_key);
  });
  if (undecodable != nullptr) {
    *undecodable =
        count_undecodable(QFile::encodeName(root.absoluteFilePath()), recursive, stopped);
  }
  QStringList videos;
  videos.reserve(static_cast<qsizetype>(entries.size()));
  for (const Entry& entry : entries) {
    videos.append(entry.path);
  }
  return videos;
}

std::vector<Job> build_jobs(const QString& input_dir, const QString& output_dir, bool recursive,
                            bool skip_existing, const QString& suffix, int* undecodable) {
  const QStringList sources = find_videos(input_dir, recursive, undecodable);
  const QDir root(QFileInfo(input_dir).absoluteFilePath());
  QStringList sub_folders;
  for (const QString& src : sources) {
    sub_folders.append(recursive ? QFileInfo(root.relativeFilePath(src)).path() : QString());
  }
  return make_jobs(sources, sub_folders, input_dir, output_dir, skip_existing, suffix);
}

std::vector<Job> build_jobs_from_files(const QStringList& files, const QString& input_root,
                                       const QString& output_dir, bool skip_existing,
                                       const QString& suffix) {
  QStringList sub_folders;
  for (const QString& file : files) {
    sub_folders.append(sub_folder_below(file, input_root).value_or(QString()));
  }
  return make_jobs(files, sub_folders, input_root, output_dir, skip_existing, suffix);
}

QString output_inside_input_text(const QString& input) {
  return QStringLiteral(
             "a pasta de saída fica dentro da entrada %1; os vídeos prontos seriam lidos de "
             "novo como entrada")
      .arg(input);
}

QString undecodable_names_text(int count) {
  return QStringLiteral(
             "%1 arquivo(s) de vídeo com nome ilegível (fora do UTF-8) ficaram de "
             "fora; renomeie-os para incluí-los.")
      .arg(count);
}

QString summarize(const std::vector<Job>& jobs) {
  if (jobs.empty()) {
    return QStringLiteral("Nenhum vídeo encontrado na pasta de entrada.");
  }
  const auto pending = std::count_if(
      jobs.begin(), jobs.end(), [](const Job& job) { return job.status == JobStatus::PENDING; });
  const auto others = static_cast<qsizetype>(jobs.size()) - pending;
  QString text = QStringLiteral("%1 vídeo(s) encontrado(s)").arg(jobs.size());
  if (others > 0) {
    text += QStringLiteral(" — %1 a renderizar, %2 já existem na saída").arg(pending).arg(others);
  }
  return text;
}

}  // namespace cadrilumen
