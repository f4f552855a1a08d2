// Built-in frames drawn from recipes: a background, shapes, text and image slots and the window
// where the video goes. A recipe drawn with its field values is an ordinary frame PNG whose
// window is fully transparent.
#pragma once

#include "media/user_error.h"

#include <QFont>
#include <QImage>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace cadrilumen::library {

inline constexpr QSize CANVAS{1080, 1920};

// (x, y, w, h) in canvas pixels from the top-left corner.
struct Box {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

// Colours are texts: "#RRGGBB" (opaque) or "#RRGGBBAA".
struct Gradient {
  QString top;
  QString bottom;
};
// One colour fills the canvas; a gradient runs from its top colour on the first row to its
// bottom colour on the last.
using Background = std::variant<QString, Gradient>;

// The text keys shared by text fields and "text" elements.
struct TextStyle {
  int size = 40;
  QString weight = QStringLiteral("normal");  // "bold"; anything else is regular
  QString color = QStringLiteral("#FFFFFF");
  QString align = QStringLiteral("left");  // "center", "right"; anything else is left
  QString valign;                          // "middle" centres the lines; anything else is top
  double leading = 1.28;                   // line height as a multiple of size
  int max_lines = 4;                       // further lines are dropped
  bool shadow = false;
};

// A shape or text of a recipe's layers or overlay.
struct Element {
  QString type;  // "rect", "circle" or "text"; anything else is skipped
  Box box;
  std::optional<QString> fill;
  std::optional<QString> outline;
  int width = 1;   // outline thickness, inside the shape's edge
  int radius = 0;  // corner radius of a "rect"
  QString value;   // the text of a "text" element
  TextStyle text;
};

// The identity of an editable field, as the library panel shows it.
struct Field {
  QString id;
  QString kind;
  QString label;
  QString default_value;
};

// An editable text or image slot of a recipe.
struct FieldSpec {
  QString id;
  QString kind;  // "text"; anything else is an image
  QString label;
  std::optional<Box> box;
  QString default_value;  // used when the values have no entry for the field
  TextStyle text;
  QString shape;                       // image: "circle" cuts to the inscribed ellipse
  std::optional<QString> placeholder;  // image: colour shown while there is no image

  Field identity() const { return {id, kind, label, default_value}; }
};

struct Recipe {
  QString id;
  QString name;
  QSize size = CANVAS;
  Background bg = QStringLiteral("#000000");
  std::optional<Box> window;  // made fully transparent; required
  std::vector<Element> layers;
  std::vector<Element> overlay;  // drawn after the window hole, so over the video
  std::vector<FieldSpec> fields;
};

// Field id -> text: the text of a text field, the image path of an image field (or empty).
using Values = QMap<QString, QString>;

// A recipe that cannot be drawn, or a frame that cannot be written. what() is UTF-8.
class RecipeError : public UserError<> {
 public:
  using UserError::UserError;
};

// The five built-in recipes, in gallery order.
extern const std::vector<Recipe> TEMPLATES;

// Draws `tpl` with `valores` and writes it as PNG to `out`, or, when `out` is empty, to
// cadrilumen_tpl_<digest of id and values>.png in the temporary folder. Always redrawn.
QString render(const Recipe& tpl, const Values& valores = {}, const QString& out = {});

// Every field's default value.
Values defaults(const Recipe& tpl);

// The built-in recipe with `template_id`, or null.
const Recipe* get(const QString& template_id);

// The program's typeface of `weight` ("bold", else regular) at `size` pixels; cached per
// (size, weight).
QFont load_font(int size, const QString& weight = QStringLiteral("normal"));

// Drawing steps of render, usable on their own.
QImage _grad(QSize size, const QString& a, const QString& b);
QStringList _wrap(const QString& texto, const QFont& fonte, int largura);
void _draw_text(QImage& draw, const Box& box, const TextStyle& style, const QString& valor);
void _draw_image(QImage& canvas, const FieldSpec& field, const QString& caminho);
void _paste_shaped(QImage& canvas, QImage img, const FieldSpec& field, int x, int y, int w, int h);
void _draw_layer(QImage& canvas, const Element& camada);

}  // namespace cadrilumen::library
