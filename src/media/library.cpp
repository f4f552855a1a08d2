/*
 * Draws a frame recipe and its field values into a PNG and returns the path written. render()
 * checks the recipe, then passes one canvas through background, layers, fields, window hole and
 * overlay, so each step paints on top of the earlier ones. The canvas stays in straight ARGB32:
 * shapes and text overwrite its channels directly, while pictures are blended through a
 * premultiplied copy of the area they cover. Layers and fields share the same text code, and
 * wrapping and drawing use the same cached font. The font cache is the only state kept between
 * calls and is guarded by a mutex.
 */
#include "media/library.h"
#include "core/paths.h"

#include "media/composition.h"
#include "media/filters.h"
#include "media/fonts.h"
#include "media/imaging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace cadrilumen::library {

namespace {

const QString SHADOW_COLOUR = QStringLiteral("#00000088");
// Also replaces a placeholder that is malformed or has eight digits. It must itself be a valid
// colour, because placeholder_colour() parses it on each call, even when it is not needed.
const QString PLACEHOLDER_FALLBACK = QStringLiteral("#D9D9DE");
constexpr int SHADOW_OFFSET = 2;
// The circle mask is drawn at this multiple of the field's size and reduced, for a smooth edge.
constexpr int MASK_SCALE = 4;

// Fonts loaded so far, for the life of the program; frames are drawn on worker threads too.
std::mutex _font_cache_mutex;
// Keyed by size and the weight text as given, so two different names for a non-bold weight get
// separate entries. Access it only with _font_cache_mutex held.
std::map<std::pair<int, QString>, QFont> _font_cache;

// "#RRGGBB" or "#RRGGBBAA" as a straight (not premultiplied) ARGB value; absent when malformed.
std::optional<QRgb> colour_value(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^#([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$"));
  if (!form.match(text).hasMatch()) {
    return std::nullopt;
  }
  const uint digits = text.mid(1).toUInt(nullptr, 16);
  // The text puts alpha last but QRgb wants it first: "#112233CC" reads as 0x112233CC, the right
  // shift gives 0x00112233, the left shift 0xCC000000, and together they make 0xCC112233. Six
  // digits get full alpha.
  return text.size() == 7 ? (0xFF000000u | digits) : ((digits >> 8) | (digits << 24));
}

QRgb parse_colour(const QString& text) {
  if (const auto colour = colour_value(text)) {
    return *colour;
  }
  throw RecipeError(QStringLiteral("cor inválida na moldura: \"%1\"").arg(text));
}

// Mixes each channel, alpha included, with weights that add up to 255; adding 127 rounds to the
// nearest value. From 200 to 100 at coverage 128: (200 * 127 + 100 * 128 + 127) / 255 = 150.
// Coverage must lie in 0..255.
QRgb lerp(QRgb from, QRgb to, int coverage) {
  const auto mix = [coverage](int a, int b) {
    return (a * (255 - coverage) + b * coverage + 127) / 255;
  };
  return qRgba(mix(qRed(from), qRed(to)), mix(qGreen(from), qGreen(to)),
               mix(qBlue(from), qBlue(to)), mix(qAlpha(from), qAlpha(to)));
}

// Paints `path` into the straight-ARGB canvas by replacing all four channels with `colour`;
// anti-aliased edge pixels are blended with the old pixel by their coverage only.
void paint_replacing(QImage& canvas, const QPainterPath& path, QRgb colour) {
  // The bounds are rounded outwards so that partly covered edge pixels are kept, then clipped so
  // the row loop below stays inside the canvas. An empty path ends here.
  const QRect area = path.boundingRect().toAlignedRect() & canvas.rect();
  if (area.isEmpty()) {
    return;
  }
  if (canvas.format() != QImage::Format_ARGB32) {
    canvas.convertTo(QImage::Format_ARGB32);
  }
  QImage coverage(area.size(), QImage::Format_Alpha8);
  coverage.fill(0);
  {
    // The inner scope ends the painter before the mask is read. The translation moves canvas
    // coordinates to the mask, whose origin is the top-left of the clipped area.
    QPainter painter(&coverage);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-area.topLeft());
    painter.fillPath(path, QColor(0, 0, 0, 255));
  }
  for (int row = 0; row < area.height(); ++row) {
    const uchar* cover = coverage.constScanLine(row);
    auto* pixel = reinterpret_cast<QRgb*>(canvas.scanLine(area.y() + row)) + area.x();
    for (int col = 0; col < area.width(); ++col) {
      if (cover[col] == 255) {
        pixel[col] = colour;
      } else if (cover[col] != 0) {
        pixel[col] = lerp(pixel[col], colour, cover[col]);
      }
    }
  }
}

// The span (x, y)-(x + w, y + h) with both corners included, as the area of its pixels.
QRectF span_of(const Box& box) {
  // A box with x = 10 and w = 100 covers columns 10 to 110, which is 101 pixels. The window hole
  // and pictures use w and h as plain sizes instead.
  return QRectF(box.x, box.y, box.w + 1, box.h + 1);
}

// Returns an empty path when the area has no width or height; draw_shape() relies on this for
// outlines thicker than the shape. An ellipse ignores the radius.
QPainterPath shape_path(const QRectF& area, bool ellipse, double radius) {
  QPainterPath path;
  if (area.width() <= 0 || area.height() <= 0) {
    return path;
  }
  if (ellipse) {
    path.addEllipse(area);
  } else if (radius > 0) {
    path.addRoundedRect(area, radius, radius);
  } else {
    path.addRect(area);
  }
  return path;
}

void draw_shape(QImage& canvas, const Element& element, bool ellipse) {
  const QRectF area = span_of(element.box);
  const QPainterPath outer = shape_path(area, ellipse, element.radius);
  if (element.fill) {
    paint_replacing(canvas, outer, parse_colour(*element.fill));
  }
  if (element.outline) {
    const int width = std::max(0, element.width);
    const QRectF inner_area = area.adjusted(width, width, -width, -width);
    // The ring is the outer shape plus the inner one under the odd-even rule, so the inside is
    // left out. With w = 100, width 4 and radius 12, the 101-pixel span leaves an inner span of 93
    // with radius 8. If the outline uses up the whole shape, the inner path is empty and the shape
    // is filled solid; at width 0 both paths coincide and cancel out.
    QPainterPath ring = outer;
    ring.addPath(shape_path(inner_area, ellipse, std::max(0, element.radius - width)));
    ring.setFillRule(Qt::OddEvenFill);
    paint_replacing(canvas, ring, parse_colour(*element.outline));
  }
}

void paint_text_line(QImage& canvas, const QFont& font, const QString& line, QPointF top_left,
                     QRgb colour) {
  QPainterPath path;
  // addText() places text by its baseline, so the ascent is added to turn the top of the line into
  // a baseline position.
  path.addText(top_left + QPointF(0, QFontMetricsF(font).ascent()), font, line);
  // Glyph outlines are non-zero winding: where the parts of a glyph overlap (a cedilla on its
  // letter) the even-odd default would punch a hole.
  path.setFillRule(Qt::WindingFill);
  paint_replacing(canvas, path, colour);
}

// The 12 lower-case hex digits that name a recipe drawn with `valores`: equal for equal
// values, different when any id or value differs.
QString content_mark(const Recipe& tpl, const Values& valores) {
  // Nested JSON arrays quote each id and value, so text cannot shift from one to the other and
  // give the same input. Only the recipe's id is hashed, not its layout, and a value left out is
  // not replaced by its default.
  nlohmann::json pairs = nlohmann::json::array();
  for (auto it = valores.cbegin(); it != valores.cend(); ++it) {
    pairs.push_back(nlohmann::json::array({it.key().toStdString(), it.value().toStdString()}));
  }
  const QByteArray text = tpl.id.toUtf8() + QByteArray::fromStdString(pairs.dump());
  return QString::fromLatin1(
      QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().left(12));
}

// Must run before any drawing: render() and _draw_image() dereference the window and the field
// boxes without checking them again.
void check_recipe(const Recipe& tpl) {
  if (!tpl.window) {
    throw RecipeError(QStringLiteral("a moldura \"%1\" não tem janela").arg(tpl.id));
  }
  for (const FieldSpec& field : tpl.fields) {
    if (field.id.isEmpty()) {
      throw RecipeError(QStringLiteral("a moldura \"%1\" tem um campo sem id").arg(tpl.id));
    }
    if (!field.box) {
      throw RecipeError(
          QStringLiteral("o campo \"%1\" da moldura \"%2\" não tem caixa").arg(field.id, tpl.id));
    }
  }
}

QImage background(const Recipe& tpl, QSize size) {
  if (const auto* gradient = std::get_if<Gradient>(&tpl.bg)) {
    return _grad(size, gradient->top, gradient->bottom);
  }
  QImage canvas(size, QImage::Format_ARGB32);
  // fill() with an integer stores the raw pixel value, which is right here because the canvas has
  // the same straight ARGB layout as parse_colour()'s result.
  canvas.fill(parse_colour(std::get<QString>(tpl.bg)));
  return canvas;
}

// The window hole: alpha 0 inside the window, colour channels kept.
void cut_window(QImage& canvas, const Box& window) {
  // When the window lies outside the canvas the intersection is empty, its bottom is less than its
  // top, and the loop does not run.
  const QRect area = QRect(window.x, window.y, window.w, window.h) & canvas.rect();
  for (int row = area.top(); row <= area.bottom(); ++row) {
    auto* pixel = reinterpret_cast<QRgb*>(canvas.scanLine(row));
    for (int col = area.left(); col <= area.right(); ++col) {
      pixel[col] &= 0x00FFFFFFu;
    }
  }
}

// Alpha-composites `img` over the straight-ARGB canvas with its top-left at `at`; only the
// covered area goes through the premultiplied form that compositing works in.
void composite_over(QImage& canvas, const QImage& img, QPoint at) {
  const QRect area = QRect(at, img.size()) & canvas.rect();
  if (area.isEmpty()) {
    return;
  }
  // Working on a copy of the covered area spares the other pixels the rounding of a trip through
  // premultiplied form, which would also lose the colour of fully transparent ones.
  QImage region = canvas.copy(area);
  // The offset is relative to the copy and turns negative when the picture sticks out at the left
  // or top: at (-10, 5) the area starts at (0, 5), so the offset is (-10, 0).
  imaging::composite(region, img, at - area.topLeft());
  region.convertTo(QImage::Format_ARGB32);
  for (int row = 0; row < area.height(); ++row) {
    std::memcpy(canvas.scanLine(area.y() + row) + area.x() * sizeof(QRgb),
                region.constScanLine(row), area.width() * sizeof(QRgb));
  }
}

// The picture at `path`, or a null image when there is none or it cannot be opened.
QImage open_picture(const QString& path) {
  if (path.isEmpty()) {
    return {};
  }
  // A failed load becomes a null image, so one unreadable picture leads to a plain coloured area
  // instead of stopping the whole frame.
  try {
    return imaging::load_image(path);
  } catch (const std::exception&) {
    return {};
  }
}

// The field's placeholder made opaque; only the six-digit "#RRGGBB" form counts.
QRgb placeholder_colour(const FieldSpec& field) {
  const QString colour = field.placeholder.value_or(QString());
  // The length test keeps out the nine-character form with alpha, so the result is opaque. A
  // missing placeholder becomes an empty string and fails the same test.
  const auto value = colour.size() == 7 ? colour_value(colour) : std::nullopt;
  return value.value_or(parse_colour(PLACEHOLDER_FALLBACK));
}

// Qt's PNG quality 80 is zlib level 1: the frame is written after every edit and read back at
// once, and the fastest level costs about a sixth less time for a file that stays small.
constexpr int PNG_QUALITY = 80;

void save_png(const QImage& canvas, const QString& out) {
  const QFileInfo target(out);
  QDir().mkpath(target.absolutePath());
  // QSaveFile writes to a temporary file and replaces the target only on commit(). The conditions
  // below run in order, so a failed encode is never committed and an existing file stays as it
  // was.
  QSaveFile file(target.absoluteFilePath());
  if (!file.open(QIODevice::WriteOnly) || !canvas.save(&file, "PNG", PNG_QUALITY) ||
      !file.commit()) {
    throw RecipeError(QStringLiteral("não foi possível gravar a moldura em %1").arg(out));
  }
}

}  // namespace

QString render(const Recipe& tpl, const Values& valores, const QString& out) {
  check_recipe(tpl);
  QString target =
      out.isEmpty()
          ? QDir(paths::temp_dir())
                .filePath(QStringLiteral("cadrilumen_tpl_%1.png").arg(content_mark(tpl, valores)))
          : out;

  QImage canvas = background(tpl, tpl.size);
  for (const Element& element : tpl.layers) {
    _draw_layer(canvas, element);
  }
  for (const FieldSpec& field : tpl.fields) {
    // The default applies only when the id is absent from the values; an id present with an empty
    // value stays empty, which leaves out a text field.
    const QString value = valores.value(field.id, field.default_value);
    if (field.kind == QLatin1String("text")) {
      if (!value.trimmed().isEmpty()) {
        _draw_text(canvas, *field.box, field.text, value);
      }
    } else if (!value.isEmpty() || field.placeholder) {
      // An empty value still gets here when the field has a placeholder, and is drawn as a plain
      // area. A path that cannot be read is drawn that way even without a placeholder, in the
      // fallback colour.
      _draw_image(canvas, field, value);
    }
  }
  // The hole comes after layers and fields, so it cuts through them, and before the overlay, which
  // can therefore paint across the window.
  cut_window(canvas, *tpl.window);
  for (const Element& element : tpl.overlay) {
    _draw_layer(canvas, element);
  }
  save_png(canvas, target);
  return target;
}

Values defaults(const Recipe& tpl) {
  Values values;
  for (const FieldSpec& field : tpl.fields) {
    values.insert(field.id, field.default_value);
  }
  return values;
}

// Returns a pointer into TEMPLATES, which the caller must not delete, or null when no recipe has
// this id.
const Recipe* get(const QString& template_id) {
  const auto it = std::find_if(TEMPLATES.begin(), TEMPLATES.end(),
                               [&](const Recipe& tpl) { return tpl.id == template_id; });
  return it == TEMPLATES.end() ? nullptr : &*it;
}

QFont load_font(int size, const QString& weight) {
  const std::pair key(size, weight);
  // The lock is held while a missing font is created, so two threads cannot load the same one
  // twice, and until the returned QFont has been copied.
  const std::lock_guard lock(_font_cache_mutex);
  auto it = _font_cache.find(key);
  if (it == _font_cache.end()) {
    const Typeface typeface = weight == QLatin1String("bold") ? Typeface::Bold : Typeface::Regular;
    it = _font_cache.emplace(key, typeface_font(typeface, size)).first;
  }
  return it->second;
}

QImage _grad(QSize size, const QString& a, const QString& b) {
  const QRgb top = parse_colour(a);
  const QRgb bottom = parse_colour(b);
  const int rows = size.height();
  // The last row index, so the bottom row gets exactly the bottom colour: over 5 rows a channel
  // going from 0 to 200 is 50 in row 1 and 200 in row 4. The minimum of 1 avoids dividing by zero
  // on a single row, which takes the top colour. Alpha in either colour is dropped.
  const double last = std::max(1, rows - 1);
  const auto channel = [&](int from, int to, int row) {
    return nearest(from + (to - from) * (row / last));
  };
  // Every row is one colour: filling rows is the one-column gradient stretched sideways.
  QImage canvas(size, QImage::Format_ARGB32);
  for (int row = 0; row < rows; ++row) {
    const QRgb colour =
        qRgb(channel(qRed(top), qRed(bottom), row), channel(qGreen(top), qGreen(bottom), row),
             channel(qBlue(top), qBlue(bottom), row));
    auto* pixel = reinterpret_cast<QRgb*>(canvas.scanLine(row));
    std::fill(pixel, pixel + size.width(), colour);
  }
  return canvas;
}

QStringList _wrap(const QString& texto, const QFont& fonte, int largura) {
  // "\r\n" is listed first so that it counts as one break, not two.
  static const QRegularExpression line_break(QStringLiteral("\r\n|\n|\r"));
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const QFontMetricsF metrics(fonte);
  QStringList lines;
  for (const QString& paragraph : texto.split(line_break)) {
    QString current;
    for (const QString& word : paragraph.split(blanks, Qt::SkipEmptyParts)) {
      const QString candidate =
          current.isEmpty() ? word : (current + QLatin1Char(' ') + word).trimmed();
      // A word is accepted on an empty line without measuring it, so one wider than the limit gets
      // a line of its own and is never split.
      if (current.isEmpty() || metrics.horizontalAdvance(candidate) <= largura) {
        current = candidate;
      } else {
        lines << current;
        current = word;
      }
    }
    // Runs for empty paragraphs too, so blank lines in the text keep their height.
    lines << current;
  }
  return lines;
}

void _draw_text(QImage& draw, const Box& box, const TextStyle& style, const QString& valor) {
  const QFont font = load_font(style.size, style.weight);
  const QFontMetricsF metrics(font);
  const QRgb colour = parse_colour(style.color);
  // Lines beyond max_lines are dropped without a mark, and a negative limit counts as 0. Vertical
  // centring below counts only the lines that remain.
  const QStringList lines = _wrap(valor, font, box.w).mid(0, std::max(0, style.max_lines));
  // The fraction is cut off: size 30 with leading 1.25 gives 37, not 37.5. Three such lines in a
  // box 200 high start (200 - 111) / 2, rounded down to 44, below its top. A block taller than the
  // box starts above it and is not clipped to it.
  const int line_height = static_cast<int>(style.size * style.leading);
  int y = box.y;
  if (style.valign == QLatin1String("middle")) {
    y += floor_div(box.h - line_height * static_cast<int>(lines.size()), 2);
  }
  for (const QString& line : lines) {
    const double width = metrics.horizontalAdvance(line);
    double x = box.x;
    if (style.align == QLatin1String("center")) {
      x += (box.w - width) / 2;
    } else if (style.align == QLatin1String("right")) {
      x += box.w - width;
    }
    // The shadow goes first because painting replaces pixels; drawn later it would overwrite the
    // letters.
    if (style.shadow) {
      paint_text_line(draw, font, line, QPointF(x + SHADOW_OFFSET, y + SHADOW_OFFSET),
                      parse_colour(SHADOW_COLOUR));
    }
    paint_text_line(draw, font, line, QPointF(x, y), colour);
    y += line_height;
  }
}

void _draw_image(QImage& canvas, const FieldSpec& field, const QString& caminho) {
  const Box box = *field.box;
  const QImage photo = open_picture(caminho);
  if (photo.isNull()) {
    // At least 1 x 1, since a QImage without width or height is null and cannot be filled.
    QImage plain(std::max(1, box.w), std::max(1, box.h), QImage::Format_ARGB32);
    plain.fill(placeholder_colour(field));
    _paste_shaped(canvas, plain, field, box.x, box.y, box.w, box.h);
    return;
  }
  const QImage framed = cover_fit(photo, box.w, box.h, imaging::Filter::Lanczos);
  _paste_shaped(canvas, framed, field, box.x, box.y, box.w, box.h);
}

void _paste_shaped(QImage& canvas, QImage img, const FieldSpec& field, int x, int y, int w, int h) {
  // With unequal sides the circle becomes an ellipse filling the box. Any other shape value pastes
  // the picture as a rectangle.
  if (field.shape == QLatin1String("circle") && w > 0 && h > 0) {
    QImage mask(w * MASK_SCALE, h * MASK_SCALE, QImage::Format_Alpha8);
    mask.fill(0);
    {
      QPainter painter(&mask);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0, 0, 0, 255));
      painter.drawEllipse(QRectF(mask.rect()));
    }
    // Resampling keeps Alpha8, so the mask can be read below as one byte per pixel.
    const QImage alpha = imaging::resample(mask, w, h, imaging::Filter::Lanczos);
    img = img.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < std::min(h, img.height()); ++row) {
      const uchar* cover = alpha.constScanLine(row);
      auto* pixel = reinterpret_cast<QRgb*>(img.scanLine(row));
      for (int col = 0; col < std::min(w, img.width()); ++col) {
        // The mask's alpha replaces the picture's own instead of multiplying it. This needs the
        // straight format set above, where changing alpha leaves the colour channels valid.
        pixel[col] = (pixel[col] & 0x00FFFFFFu) | (static_cast<QRgb>(cover[col]) << 24);
      }
    }
  }
  composite_over(canvas, img, QPoint(x, y));
}

// An element of an unknown type draws nothing. Text elements show their fixed value and take no
// part in the field values.
void _draw_layer(QImage& canvas, const Element& camada) {
  if (camada.type == QLatin1String("rect")) {
    draw_shape(canvas, camada, false);
  } else if (camada.type == QLatin1String("circle")) {
    draw_shape(canvas, camada, true);
  } else if (camada.type == QLatin1String("text")) {
    _draw_text(canvas, camada.box, camada.text, camada.value);
  }
}

}  // namespace cadrilumen::library
