/*
 * Finds a matching pair of ffmpeg and ffprobe executables and reads the version line of the ffmpeg
 * it found. find_tools reads the environment and the program's folder, then hands plain lists to
 * _find_tools_in, which does the search with no look at the environment itself. Folders are tried
 * in order and the first that holds both programs wins; PATH is the last resort. Every place tried
 * goes into one list, which becomes the end of the error message when the search fails. Nothing is
 * cached, so each call searches again.
 */
#include "media/locator.h"

#include "core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

namespace cadrilumen {
namespace {

#ifdef Q_OS_WIN
constexpr bool ON_WINDOWS = true;
#else
constexpr bool ON_WINDOWS = false;
#endif

const QString WINGET_ID = QStringLiteral("Gyan.FFmpeg");
const QString PATH_PLACE = QStringLiteral("PATH do sistema");

QString executable_name(const QString& tool) {
  return ON_WINDOWS ? tool + QStringLiteral(".exe") : tool;
}

// Every `bin` folder at or below `dir`, parents before their sub-folders, in listing order.
void collect_bin_dirs(const QString& dir, QStringList& found) {
  // The folder's own `bin` is noted before its children are visited. For pkg/build/bin, the call
  // on pkg finds no pkg/bin, goes down into build and notes pkg/build/bin there.
  const QString bin = dir + QStringLiteral("/bin");
  if (QFileInfo(bin).isDir()) {
    found << QDir::toNativeSeparators(bin);
  }
  // Symbolic links are not followed, so a link loop cannot make the scan endless.
  const QStringList children =
      QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
  for (const QString& child : children) {
    collect_bin_dirs(dir + QLatin1Char('/') + child, found);
  }
}

QStringList winget_bin_dirs(const QProcessEnvironment& env) {
  QStringList found;
  const QString local = env.value(QStringLiteral("LOCALAPPDATA"));
  // Without this return an unset variable would leave a path starting at the root of the current
  // drive.
  if (local.isEmpty()) {
    return found;
  }
  const QDir packages(local + QStringLiteral("/Microsoft/WinGet/Packages"));
  if (!packages.exists()) {
    return found;
  }
  const QStringList names =
      packages.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
  for (const QString& name : names) {
    // The name may hold the word anywhere and in any case, so a folder starting with "Gyan.FFmpeg"
    // matches. Only matching packages pay for the recursive scan.
    if (name.contains(QStringLiteral("ffmpeg"), Qt::CaseInsensitive)) {
      collect_bin_dirs(packages.path() + QLatin1Char('/') + name, found);
    }
  }
  return found;
}

FFmpegTools located(const QString& ffmpeg, const QString& ffprobe,
                    std::chrono::milliseconds version_timeout) {
  return FFmpegTools{ffmpeg, ffprobe, _probe_version(ffmpeg, version_timeout)};
}

std::optional<FFmpegTools> try_folder(const QString& folder, QStringList& searched,
                                      std::chrono::milliseconds version_timeout) {
  // Noted before the check, so that a folder without the tools still shows up in the error
  // message.
  searched << folder;
  const QDir dir(folder);
  const QFileInfo ffmpeg(dir.filePath(executable_name(QStringLiteral("ffmpeg"))));
  const QFileInfo ffprobe(dir.filePath(executable_name(QStringLiteral("ffprobe"))));
  // Both programs must sit in the same folder. One that holds only ffmpeg is passed over, so a
  // folder search never pairs programs from two places.
  if (!ffmpeg.isFile() || !ffprobe.isFile()) {
    return std::nullopt;
  }
  return located(ffmpeg.absoluteFilePath(), ffprobe.absoluteFilePath(), version_timeout);
}

QString find_on_path(const QString& tool, const QStringList& path_dirs) {
  // findExecutable searches the process's PATH when given no folders; an empty list means none.
  if (path_dirs.isEmpty()) {
    return {};
  }
  const QString found = QStandardPaths::findExecutable(tool, path_dirs);
  // An empty result goes back unchanged, as the caller takes it to mean not found. A hit below a
  // relative PATH entry is made absolute, as FFmpegTools promises.
  return found.isEmpty() ? found : QFileInfo(found).absoluteFilePath();
}

QString not_found_message(const QStringList& searched) {
  QStringList lines{
      QStringLiteral("ffmpeg e ffprobe não foram encontrados."),
      QString(),
      QStringLiteral("Instale com:  winget install ") + WINGET_ID,
      QStringLiteral("ou informe a pasta dos binários nas configurações do app."),
      QString(),
      QStringLiteral("Procurei em:"),
  };
  for (const QString& place : searched) {
    lines << QStringLiteral("  ") + place;
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

bool _runs_from_source() {
  // canonicalFilePath resolves links and gives an empty text for a path that does not exist. So a
  // machine without the build folder gets false, and a link on either side does not upset the
  // comparison.
  const QString build = QFileInfo(QStringLiteral(CL_BUILD_DIR)).canonicalFilePath();
  const QString exe_dir = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
  return !build.isEmpty() && !exe_dir.isEmpty() && paths::spelled_inside(exe_dir, build) &&
         QFileInfo(QStringLiteral(CL_SOURCE_DIR)).isDir();
}

QString _app_dir() {
  return _runs_from_source() ? QDir::cleanPath(QStringLiteral(CL_SOURCE_DIR))
                             : QCoreApplication::applicationDirPath();
}

QStringList _candidate_dirs(const QString& app_dir, const QProcessEnvironment& env, bool windows) {
  QStringList dirs{QDir::toNativeSeparators(app_dir + QStringLiteral("/bin"))};
  if (windows) {
    dirs << winget_bin_dirs(env);
    dirs << QStringLiteral("C:\\ProgramData\\chocolatey\\bin")
         << QStringLiteral("C:\\Program Files\\ffmpeg\\bin") << QStringLiteral("C:\\ffmpeg\\bin");
  }
  return dirs;
}

QString _probe_version(const QString& ffmpeg, std::chrono::milliseconds timeout) {
  // These flags replace the default BACKGROUND_FLAGS, so on Windows the probe opens no console
  // window but keeps normal priority.
  const ProcessResult result =
      run_process({ffmpeg, QStringLiteral("-version")}, timeout, CREATE_NO_WINDOW);
  // Only a child that ended by itself counts, whatever its exit code. Trimming also removes the
  // '\r' that Windows output leaves before the line break.
  const QString first_line = result.outcome == ProcessResult::Outcome::Exited
                                 ? result.out_text().section(QLatin1Char('\n'), 0, 0).trimmed()
                                 : QString();
  return first_line.isEmpty() ? QStringLiteral("ffmpeg (versão desconhecida)") : first_line;
}

FFmpegTools _find_tools_in(const QString& override_dir, const QStringList& candidates,
                           const QStringList& path_dirs,
                           std::chrono::milliseconds version_timeout) {
  QStringList searched;
  QStringList folders = candidates;
  if (!override_dir.isEmpty()) {
    // The override is only tried first: when it lacks a tool, the search goes on with the other
    // folders instead of failing.
    folders.prepend(override_dir);
  }
  for (const QString& folder : folders) {
    if (auto tools = try_folder(folder, searched, version_timeout)) {
      return *tools;
    }
  }
  // The plain names are enough here, as findExecutable adds the executable suffixes on Windows.
  // The two lookups are separate, so the programs may come from different PATH folders.
  const QString ffmpeg = find_on_path(QStringLiteral("ffmpeg"), path_dirs);
  const QString ffprobe = find_on_path(QStringLiteral("ffprobe"), path_dirs);
  searched << PATH_PLACE;
  if (ffmpeg.isEmpty() || ffprobe.isEmpty()) {
    throw FFmpegNotFound(not_found_message(searched));
  }
  return located(ffmpeg, ffprobe, version_timeout);
}

FFmpegTools find_tools(const QString& override_dir) {
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QStringList path_dirs =
      env.value(QStringLiteral("PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts);
  return _find_tools_in(override_dir, _candidate_dirs(_app_dir(), env, ON_WINDOWS), path_dirs,
                        VERSION_PROBE_TIMEOUT);
}

}  // namespace cadrilumen
