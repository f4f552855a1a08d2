#include "core/scanner.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

namespace cadrilumen {
namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity PATH_CASE = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity PATH_CASE = Qt::CaseSensitive;
#endif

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

QString absolute_clean(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Text under which two paths name the same destination within one job list.
QString path_key(const QString& path) {
  const QString clean = absolute_clean(path);
  return PATH_CASE == Qt::CaseInsensitive ? clean.toLower() : clean;
}

// Same file once both paths are absolute and every link is resolved.
bool same_file(const QString& a, const QString& b) {
  const QString resolved_a = QFileInfo(a).canonicalFilePath();
  const QString resolved_b = QFileInfo(b).canonicalFilePath();
  return !resolved_a.isEmpty() && resolved_a.compare(resolved_b, PATH_CASE) == 0;
}

// `<output_dir>/<sub_folder>/<stem><suffix>.mp4`, or `<stem>_editado.mp4` beside the source when
// that would be the source itself.
QString destination_for(const QString& src, const QString& sub_folder, const QString& output_dir,
                        const QString& suffix) {
  const QString source_stem = stem(QFileInfo(src).fileName());
  const QString folder = QDir::cleanPath(QDir(output_dir).filePath(sub_folder));
  const QString dst = folder + QLatin1Char('/') + source_stem + suffix + QStringLiteral(".mp4");
  if (same_file(dst, src)) {
    return folder + QLatin1Char('/') + source_stem + QStringLiteral("_editado.mp4");
  }
  return dst;
}

// Two sources may map to one destination (clip.mov and clip.mp4 in one folder, or picked files
// of the same name from outside the root): every later one gets `<name>_<n>.mp4` with the
// smallest n that no other job of the list uses, so one render never overwrites another and the
// names are the same on every run over the same list.
void make_destinations_unique(std::vector<QString>& destinations) {
  QSet<QString> natural;
  for (const QString& dst : destinations) {
    natural.insert(path_key(dst));
  }
  QSet<QString> assigned;
  for (QString& dst : destinations) {
    if (assigned.contains(path_key(dst))) {
      const QFileInfo info(dst);
      const QString base = info.path() + QLatin1Char('/') + info.completeBaseName();
      for (int n = 2;; ++n) {
        const QString candidate = base + QStringLiteral("_%1.mp4").arg(n);
        const QString key = path_key(candidate);
        if (!natural.contains(key) && !assigned.contains(key)) {
          dst = candidate;
          break;
        }
      }
    }
    assigned.insert(path_key(dst));
  }
}

// Jobs for `sources` (in order) with the sub-folder of each below `output_dir`.
std::vector<Job> make_jobs(const QStringList& sources, const QStringList& sub_folders,
                           const QString& output_dir, bool skip_existing, const QString& suffix) {
  std::vector<QString> destinations;
  destinations.reserve(sources.size());
  for (qsizetype i = 0; i < sources.size(); ++i) {
    destinations.push_back(destination_for(sources[i], sub_folders[i], output_dir, suffix));
  }
  make_destinations_unique(destinations);

  std::vector<Job> jobs;
  jobs.reserve(sources.size());
  for (qsizetype i = 0; i < sources.size(); ++i) {
    Job job;
    job.index = static_cast<int>(i) + 1;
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
  QString prefix = absolute_clean(root);
  if (!prefix.endsWith(QLatin1Char('/'))) {
    prefix += QLatin1Char('/');
  }
  const QString clean = absolute_clean(path);
  if (!clean.startsWith(prefix, PATH_CASE)) {
    return std::nullopt;
  }
  return QFileInfo(clean.mid(prefix.size())).path();
}

}  // namespace

QStringList find_videos(const QString& input_dir, bool recursive) {
  const QFileInfo root(input_dir);
  if (input_dir.isEmpty() || !root.isDir()) {
    return {};
  }
  // Without FollowSymlinks the iterator does not enter links to folders.
  QDirIterator it(root.absoluteFilePath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
  struct Entry {
    QString folder_key;
    QString name_key;
    QString path;
  };
  std::vector<Entry> entries;
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    if (VIDEO_EXTS.contains(last_extension(info.fileName()))) {
      entries.push_back({info.path().toLower(), info.fileName().toLower(), info.filePath()});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.folder_key, a.name_key) < std::tie(b.folder_key, b.name_key);
  });
  QStringList videos;
  videos.reserve(static_cast<qsizetype>(entries.size()));
  for (const Entry& entry : entries) {
    videos.append(entry.path);
  }
  return videos;
}

std::vector<Job> build_jobs(const QString& input_dir, const QString& output_dir, bool recursive,
                            bool skip_existing, const QString& suffix) {
  const QStringList sources = find_videos(input_dir, recursive);
  const QDir root(QFileInfo(input_dir).absoluteFilePath());
  QStringList sub_folders;
  for (const QString& src : sources) {
    sub_folders.append(recursive ? QFileInfo(root.relativeFilePath(src)).path() : QString());
  }
  return make_jobs(sources, sub_folders, output_dir, skip_existing, suffix);
}

std::vector<Job> build_jobs_from_files(const QStringList& files, const QString& input_root,
                                       const QString& output_dir, bool skip_existing,
                                       const QString& suffix) {
  QStringList sub_folders;
  for (const QString& file : files) {
    sub_folders.append(sub_folder_below(file, input_root).value_or(QString()));
  }
  return make_jobs(files, sub_folders, output_dir, skip_existing, suffix);
}

QString common_root(const QStringList& files) {
  if (files.isEmpty()) {
    return QDir::currentPath();
  }
  const QString first_parent = QDir::cleanPath(QFileInfo(files.front()).path());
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
           parts[shared].compare(common[shared], PATH_CASE) == 0) {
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
