#include "media/fonts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QRawFont>
#include <QtEndian>

#include <mutex>

namespace cadrilumen {

namespace {

// What is needed to ask Qt for exactly the face in a registered file, not another member of its
// family (a "DejaVu Sans" regular the machine has must not stand in for the bold file).
struct FontFace {
  QString family;
  QString style_name;
  QFont::Weight weight = QFont::Normal;
  QFont::Style style = QFont::StyleNormal;
};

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

QString typeface_file(Typeface typeface) {
  return typeface == Typeface::Bold ? QStringLiteral(":/cadrilumen/fonts/DejaVuSans-Bold.ttf")
                                    : QStringLiteral(":/cadrilumen/fonts/DejaVuSans.ttf");
}

QFont typeface_font(Typeface typeface, int pixel_size) {
  if (auto font = font_from_file(typeface_file(typeface), pixel_size)) {
    return *font;
  }
  return QGuiApplication::font();
}

QString font_file_identity(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  const QByteArray bytes = file.readAll();
  const QRawFont raw(bytes, 16);
  // fontRevision of the 'head' table: a 16.16 fixed-point number at byte 4.
  const QByteArray head = raw.fontTable("head");
  const double revision =
      head.size() >= 8 ? qFromBigEndian<qint32>(head.constData() + 4) / 65536.0 : 0.0;
  return QStringLiteral("%1|%2|%3|%4")
      .arg(raw.familyName(), raw.styleName(), QString::number(revision, 'f', 3),
           QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
}

QString typeface_identity(Typeface typeface) {
  static const QString regular = font_file_identity(typeface_file(Typeface::Regular));
  static const QString bold = font_file_identity(typeface_file(Typeface::Bold));
  return typeface == Typeface::Bold ? bold : regular;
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
  font.setPixelSize(qMax(1, pixel_size));
  // Hinting follows each machine's own settings (fontconfig's on Linux, none on Windows' offscreen
  // platform), which moves glyph edges; unhinted, the outlines alone decide the pixels.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace cadrilumen
