/*
 * Resolves font names to files and files to QFont objects that select exactly the face inside.
 * load_font tries its candidates in order: find_font_file turns a name into a path, and
 * font_from_file registers that file with Qt and builds the font from the recorded face. Two
 * process-wide statics carry state between calls, the index of the system folders and the table of
 * registered faces; neither is refreshed, so a font installed later goes unnoticed by the index.
 */
#include "media/fonts.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QRawFont>
#include <QStandardPaths>
#include <QtGlobal>

#include <mutex>

namespace cadrilumen {

namespace {

// What is needed to ask Qt for exactly the face in a registered file, not another member of its
// family (a system "DejaVu Sans" regular must not stand in for DejaVuSans-Bold.ttf).
struct FontFace {
  QString family;
  QString style_name;
  QFont::Weight weight = QFont::Normal;
  QFont::Style style = QFont::StyleNormal;
};

// A variable that is set but empty counts as unset, so no folder is built on an empty prefix.
QString env_or(const char* name, const QString& fallback) {
  const QString value = qEnvironmentVariable(name);
  return value.isEmpty() ? fallback : value;
}

// Lower-case file name -> absolute path of the first file of that name, in folder order.
using FontIndex = QHash<QString, QString>;

FontIndex scan_font_dirs() {
  FontIndex index;
  for (const QString& dir : system_font_dirs()) {
    QDirIterator it(dir, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QFileInfo file(it.next());
      const QString key = file.fileName().toLower();
      // The first hit wins, so a file in an earlier folder of system_font_dirs hides its namesakes
      // in later ones.
      if (!index.contains(key)) {
        index.insert(key, file.absoluteFilePath());
      }
    }
  }
  return index;
}

const FontIndex& font_index() {
  static const FontIndex index = scan_font_dirs();
  return index;
}

std::optional<FontFace> register_font(const QString& path) {
  const int id = QFontDatabase::addApplicationFont(path);
  if (id < 0) {
    return std::nullopt;
  }
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) {
    return std::nullopt;
  }
  // Opened only to read style name, weight and slant; the size 16 is not kept, as font_from_file
  // sets the real one. If this fails, the face keeps its normal defaults.
  const QRawFont raw(path, 16);
  FontFace face;
  face.family = families.first();
  if (raw.isValid()) {
    face.style_name = raw.styleName();
    face.weight = static_cast<QFont::Weight>(raw.weight());
    face.style = raw.style();
  }
  return face;
}

}  // namespace

QStringList system_font_dirs() {
  const QString home = QDir::homePath();
  QStringList dirs;
#if defined(Q_OS_WIN)
  dirs << env_or("WINDIR", QStringLiteral("C:/Windows")) + QStringLiteral("/Fonts");
  const QString local = qEnvironmentVariable("LOCALAPPDATA");
  if (!local.isEmpty()) {
    dirs << local + QStringLiteral("/Microsoft/Windows/Fonts");
  }
#elif defined(Q_OS_MACOS)
  dirs << home + QStringLiteral("/Library/Fonts") << QStringLiteral("/Library/Fonts")
       << QStringLiteral("/System/Library/Fonts");
#else
  dirs << env_or("XDG_DATA_HOME", home + QStringLiteral("/.local/share")) + QStringLiteral("/fonts")
       << home + QStringLiteral("/.fonts");
  const QStringList data_dirs =
      env_or("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"))
          .split(QLatin1Char(':'), Qt::SkipEmptyParts);
  for (const QString& data_dir : data_dirs) {
    dirs << data_dir + QStringLiteral("/fonts");
  }
#endif
  QStringList existing;
  for (const QString& dir : dirs) {
    // Cleaning comes before the duplicate test: "/usr/share/" yields "/usr/share//fonts", which
    // must match "/usr/share/fonts" to be listed once.
    const QString clean = QDir::cleanPath(dir);
    if (QFileInfo(clean).isDir() && !existing.contains(clean)) {
      existing << clean;
    }
  }
  return existing;
}

QString find_font_file(const QString& file_name) {
  if (file_name.isEmpty()) {
    return {};
  }
  const QFileInfo direct(file_name);
  if (direct.isAbsolute()) {
    // A missing absolute path ends the search; its file name is not looked up elsewhere.
    return direct.isFile() ? direct.absoluteFilePath() : QString();
  }
  const QFileInfo local(QDir::current().filePath(file_name));
  if (local.isFile()) {
    return local.absoluteFilePath();
  }
  return font_index().value(file_name.toLower());
}

std::optional<QFont> font_from_file(const QString& path, int pixel_size) {
  const QFileInfo file(path);
  if (!file.isFile()) {
    return std::nullopt;
  }
  static std::mutex mutex;
  static QHash<QString, std::optional<FontFace>> faces;
  std::optional<FontFace> face;
  {
    // Held through registration, so two threads cannot register the same file twice. Failures are
    // stored too, as an empty entry, and are not retried. The face is copied out because the
    // iterator must not be used after unlocking.
    const std::lock_guard lock(mutex);
    const QString key = file.absoluteFilePath();
    auto it = faces.constFind(key);
    if (it == faces.constEnd()) {
      it = faces.insert(key, register_font(key));
    }
    face = *it;
  }
  if (!face) {
    return std::nullopt;
  }
  QFont font(face->family);
  if (!face->style_name.isEmpty()) {
    font.setStyleName(face->style_name);
  }
  font.setWeight(face->weight);
  font.setStyle(face->style);
  // Qt rejects pixel sizes of zero or below, so those become 1.
  font.setPixelSize(qMax(1, pixel_size));
  return font;
}

// The second pass starts only after every name has failed the first, so a later candidate found by
// name beats an earlier one found only under the fixed folder. An unresolved name gives an empty
// path, which font_from_file turns down.
QFont load_font(const QStringList& candidates, int pixel_size) {
  for (const QString& name : candidates) {
    if (auto font = font_from_file(find_font_file(name), pixel_size)) {
      return *font;
    }
  }
  for (const QString& name : candidates) {
    if (auto font = font_from_file(QStringLiteral("C:/Windows/Fonts/") + name, pixel_size)) {
      return *font;
    }
  }
  return QGuiApplication::font();
}

}  // namespace cadrilumen
