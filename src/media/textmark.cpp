/*
 * Draws a text as white glyphs over an offset shadow into a PNG, with the file name serving as the
 * cache key. Rendering trims the text, settles the path, measures the glyph outline, sizes the
 * image around it, paints, and saves through a temporary file. Failures leave as
 * TextWatermarkError.
 */
#include "media/textmark.h"
#include "core/paths.h"

#include "media/fonts.h"

#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <cmath>

namespace cadrilumen {

namespace {

const QColor TEXT_COLOUR(255, 255, 255, 255);
const QColor SHADOW_COLOUR(0, 0, 0, detail::SHADOW_ALPHA);

// The glyph outlines of `text` with the left edge and the ascender line at (0, 0). Drawing the
// outlines that were measured keeps the ink exactly inside the measured box.
QPainterPath text_outline(const QString& text, const QFont& font) {
  // addText positions the baseline, so the text is lowered by the ascent.
  QPainterPath path;
  path.addText(QPointF(0, QFontMetricsF(font).ascent()), font, text);
  return path;
}

void save_png(const QImage& image, const QString& path) {
  // Always throws, so nothing after a call to it runs.
  const auto fail = [&](const QString& reason) {
    throw TextWatermarkError(
        QStringLiteral("não foi possível gravar a marca d'água em %1: %2").arg(path, reason));
  };
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    fail(QStringLiteral("a pasta não pôde ser criada"));
  }
  // Written through a temporary sibling: a half-written cache file would be reused forever.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    fail(file.errorString());
  }
  // The target changes only in commit; if encoding fails first, an earlier file at that path stays
  // as it was.
  if (!image.save(&file, "PNG") || !file.commit()) {
    fail(file.errorString());
  }
}

}  // namespace

QString text_watermark_cache_path(const QString& text) {
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(text.trimmed().toUtf8());
  // Separated from the text by a character that trimmed text cannot end with.
  hash.addData(QStringLiteral("\n%1|%2|%3|%4|%5")
                   .arg(detail::BASE_FONT_SIZE)
                   .arg(TEXT_COLOUR.name(QColor::HexArgb), SHADOW_COLOUR.name(QColor::HexArgb))
                   .arg(detail::SHADOW_OFFSET)
                   .arg(typeface_identity(Typeface::Bold))
                   .toUtf8());
  const QByteArray digest = hash.result().toHex();
  return QDir(paths::temp_dir())
      .filePath(QStringLiteral("cadrilumen_wm_%1.png").arg(QString::fromLatin1(digest.left(12))));
}

QFont _load_font(int size) {
  return typeface_font(Typeface::Bold, size);
}

QString render_text_png(const QString& text, const std::optional<QString>& out_path) {
  const QString raw = text.trimmed();
  if (raw.isEmpty()) {
    throw TextWatermarkError(QStringLiteral("texto da marca d'água está vazio"));
  }
  // The cache path is computed even when out_path is given, because value_or evaluates its
  // argument first.
  QString path = out_path.value_or(text_watermark_cache_path(raw));
  if (!out_path && QFileInfo(path).isFile()) {
    return path;
  }

  const QPainterPath outline = text_outline(raw, _load_font(detail::BASE_FONT_SIZE));
  const QRectF ink = outline.boundingRect();
  // Rounded outwards so that no partly covered pixel is cut: ink from -1.3 to 200.2 becomes -2 to
  // 201, and the image 203 + 80 = 283 pixels wide.
  const int left = static_cast<int>(std::floor(ink.left()));
  const int top = static_cast<int>(std::floor(ink.top()));
  const int right = static_cast<int>(std::ceil(ink.right()));
  const int bottom = static_cast<int>(std::ceil(ink.bottom()));

  QImage image(right - left + 2 * detail::TEXT_MARGIN_X, bottom - top + 2 * detail::TEXT_MARGIN_Y,
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the image is saved.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Moves the rounded ink corner to the margins: with left at -2 the shift is 42. The shadow's 3
    // extra pixels fit inside the right and bottom margins.
    const QPointF origin(detail::TEXT_MARGIN_X - left, detail::TEXT_MARGIN_Y - top);
    const QPointF shadow(detail::SHADOW_OFFSET, detail::SHADOW_OFFSET);
    // The shadow goes first so that the text covers it where they overlap.
    painter.fillPath(outline.translated(origin + shadow), SHADOW_COLOUR);
    painter.fillPath(outline.translated(origin), TEXT_COLOUR);
  }
  save_png(image, path);
  return path;
}

}  // namespace cadrilumen
