// The built-in frame recipes. Their ids are stored in the settings and must never change.
#include "media/library.h"

namespace cadrilumen::library {

namespace {

// Sets kind and place and nothing else: fill and outline stay empty, width 1 and radius 0, so the
// helpers below add just what their shape needs.
Element shape(const QString& type, Box box) {
  Element element;
  element.type = type;
  element.box = box;
  return element;
}

// With a radius of half the height the short ends become half circles: the 132 pixel high buttons
// of enquete pass 66.
Element filled_rect(Box box, const QString& fill, int radius = 0) {
  Element element = shape(QStringLiteral("rect"), box);
  element.fill = fill;
  element.radius = radius;
  return element;
}

Element outlined_rect(Box box, const QString& outline, int width, int radius) {
  Element element = shape(QStringLiteral("rect"), box);
  element.outline = outline;
  element.width = width;
  element.radius = radius;
  return element;
}

Element filled_circle(Box box, const QString& fill) {
  Element element = shape(QStringLiteral("circle"), box);
  element.fill = fill;
  return element;
}

// These words must match the ones TextStyle knows, since a misspelt one silently falls back to
// regular, left or top. They must also stay above TEMPLATES: such objects are initialised from top
// to bottom within one source file, and the recipes copy them while TEMPLATES is being built.
const QString NORMAL = QStringLiteral("normal");
const QString BOLD = QStringLiteral("bold");
const QString LEFT = QStringLiteral("left");
const QString CENTER = QStringLiteral("center");
const QString TOP;
const QString MIDDLE = QStringLiteral("middle");
constexpr bool SHADOW = true;

// One row of a recipe's field table; the recipes keep the default leading.
FieldSpec text_field(const QString& id, const QString& label, Box box, int size,
                     const QString& weight, const QString& color, const QString& align,
                     const QString& valign, int max_lines, bool shadow,
                     const QString& default_value) {
  // Weight, color, align and valign are neighbouring strings, so two swapped arguments still
  // compile and the mistake shows only in the drawn frame.
  FieldSpec field;
  field.id = id;
  field.kind = QStringLiteral("text");
  field.label = label;
  field.box = box;
  field.default_value = default_value;
  field.text.size = size;
  field.text.weight = weight;
  field.text.color = color;
  field.text.align = align;
  field.text.valign = valign;
  field.text.max_lines = max_lines;
  field.text.shadow = shadow;
  return field;
}

// Leaves the default value empty, so the slot shows its placeholder colour until an image path is
// given.
FieldSpec image_field(const QString& id, const QString& label, Box box, const QString& shape,
                      const QString& placeholder) {
  FieldSpec field;
  field.id = id;
  field.kind = QStringLiteral("image");
  field.label = label;
  field.box = box;
  field.shape = shape;
  field.placeholder = placeholder;
  return field;
}

// Both side margins are 56 pixels: the window ends at 56 + 968 = 1024, and 1080 - 1024 = 56. The
// caption box ends at 200 + 170 = 370, above the window's top at 392, and three caption lines take
// 3 * 40 * 1.28 = 153.6 of its 170 pixels. The outline shares the window's box, so it belongs in
// the overlay; the hole would erase it from the layers.
Recipe social() {
  const QString line = QStringLiteral("#E1E8ED");
  const QString ink = QStringLiteral("#0F1419");
  const QString grey = QStringLiteral("#536471");
  // Designated initialisers must keep the order in which Recipe declares its members, or the code
  // does not compile.
  return {
      .id = QStringLiteral("social"),
      .name = QStringLiteral("Post de rede social"),
      .size = CANVAS,
      .bg = QStringLiteral("#FFFFFF"),
      .window = Box{56, 392, 968, 1372},
      .layers = {filled_circle({56, 64, 104, 104}, line)},
      .overlay = {outlined_rect({56, 392, 968, 1372}, line, 3, 24),
                  filled_rect({56, 1800, 968, 2}, line)},
      .fields = {
          image_field(QStringLiteral("avatar"), QStringLiteral("Foto de perfil"),
                      {56, 64, 104, 104}, QStringLiteral("circle"), line),
          text_field(QStringLiteral("nome"), QStringLiteral("Nome"), {184, 72, 700, 50}, 42, BOLD,
                     ink, LEFT, TOP, 1, !SHADOW, QStringLiteral("Seu Nome")),
          text_field(QStringLiteral("arroba"), QStringLiteral("@ do perfil"), {184, 126, 700, 42},
                     34, NORMAL, grey, LEFT, TOP, 1, !SHADOW, QStringLiteral("@seuperfil")),
          text_field(QStringLiteral("legenda"), QStringLiteral("Legenda"), {56, 200, 968, 170}, 40,
                     NORMAL, ink, LEFT, TOP, 3, !SHADOW,
                     QStringLiteral("Escreva aqui a legenda do post")),
          text_field(QStringLiteral("rodape"), QStringLiteral("Rodapé"), {56, 1826, 968, 46}, 32,
                     NORMAL, grey, LEFT, TOP, 1, !SHADOW,
                     QStringLiteral("Siga para mais conteúdos")),
      }};
}

// The window covers rows 470 to 470 + 1130 = 1600, where the lower panel starts and fills the last
// 320 of 1920. The two red lines lie inside the window, at rows 470 to 476 and 1594 to 1600, so
// only the overlay can hold them. The tag shares the box of the red bar and is centred in it by
// MIDDLE; change both boxes together.
Recipe manchete() {
  const QString red = QStringLiteral("#E11D2E");
  const QString white = QStringLiteral("#FFFFFF");
  return {.id = QStringLiteral("manchete"),
          .name = QStringLiteral("Manchete de notícia"),
          .size = CANVAS,
          .bg = QStringLiteral("#0B0B0F"),
          .window = Box{0, 470, 1080, 1130},
          .layers = {filled_rect({0, 0, 1080, 132}, red),
                     filled_rect({0, 1600, 1080, 320}, QStringLiteral("#111116")),
                     filled_rect({48, 1664, 90, 6}, red)},
          .overlay = {filled_rect({0, 470, 1080, 6}, red), filled_rect({0, 1594, 1080, 6}, red)},
          .fields = {
              text_field(QStringLiteral("tag"), QStringLiteral("Etiqueta"), {48, 0, 984, 132}, 52,
                         BOLD, white, LEFT, MIDDLE, 1, !SHADOW, QStringLiteral("URGENTE")),
              text_field(QStringLiteral("titulo"), QStringLiteral("Manchete"), {48, 190, 984, 250},
                         58, BOLD, white, LEFT, TOP, 3, !SHADOW,
                         QStringLiteral("Escreva aqui a manchete da notícia")),
              text_field(QStringLiteral("fonte"), QStringLiteral("Fonte / crédito"),
                         {48, 1700, 984, 140}, 34, NORMAL, QStringLiteral("#9CA3AF"), LEFT, TOP, 2,
                         !SHADOW, QStringLiteral("Fonte: @seuperfil")),
          }};
}

// The window ends at row 1540 and the panel takes the remaining 380. The blue line covers rows
// 1534 to 1538, still inside the window, hence its place in the overlay. A new lower edge means
// moving panel and line too.
Recipe legenda() {
  return {.id = QStringLiteral("legenda"),
          .name = QStringLiteral("Legenda embaixo"),
          .size = CANVAS,
          .bg = QStringLiteral("#08080A"),
          .window = Box{0, 0, 1080, 1540},
          .layers = {filled_rect({0, 1540, 1080, 380}, QStringLiteral("#08080A"))},
          .overlay = {filled_rect({0, 1534, 1080, 4}, QStringLiteral("#0066FF"))},
          .fields = {
              text_field(QStringLiteral("legenda"), QStringLiteral("Legenda"), {56, 1596, 968, 170},
                         46, BOLD, QStringLiteral("#FFFFFF"), LEFT, TOP, 3, !SHADOW,
                         QStringLiteral("Escreva aqui a legenda do vídeo")),
              text_field(QStringLiteral("arroba"), QStringLiteral("@ do perfil"),
                         {56, 1806, 968, 48}, 34, NORMAL, QStringLiteral("#00F0FF"), LEFT, TOP, 1,
                         !SHADOW, QStringLiteral("@seuperfil")),
          }};
}

// Three nested boxes form the phone: the body spans x 146 to 934, the dark edge sits 14 pixels
// further in (160 to 920) and the window another 16 (176 to 904), with the same insets above and
// below. Resize them together to keep the rims even. The two bars in the overlay share the centre
// of the body: 444 + 192 / 2 = 540 and 462 + 156 / 2 = 540.
Recipe celular() {
  const QString body = QStringLiteral("#101018");
  const QString rim = QStringLiteral("#2A2A38");
  return {.id = QStringLiteral("celular"),
          .name = QStringLiteral("Tela de celular"),
          .size = CANVAS,
          .bg = Gradient{QStringLiteral("#0F2A6B"), QStringLiteral("#0B1020")},
          .window = Box{176, 250, 728, 1294},
          .layers = {filled_rect({146, 220, 788, 1354}, body, 72),
                     filled_rect({160, 234, 760, 1326}, QStringLiteral("#05050A"), 62)},
          .overlay = {filled_rect({444, 258, 192, 38}, body, 19),
                      outlined_rect({176, 250, 728, 1294}, rim, 3, 8),
                      filled_rect({462, 1500, 156, 8}, rim, 4)},
          .fields = {
              text_field(QStringLiteral("titulo"), QStringLiteral("Título"), {56, 1640, 968, 70},
                         56, BOLD, QStringLiteral("#FFFFFF"), CENTER, TOP, 1, SHADOW,
                         QStringLiteral("Olha isso")),
              text_field(QStringLiteral("arroba"), QStringLiteral("@ do perfil"),
                         {56, 1730, 968, 50}, 36, NORMAL, QStringLiteral("#00F0FF"), CENTER, TOP, 1,
                         !SHADOW, QStringLiteral("@seuperfil")),
          }};
}

// The buttons leave 40 pixels between them, 60 + 460 = 520 and then 560 to 1020, which is also the
// window's right edge. The option fields repeat the buttons' boxes and centre their text both
// ways, so move a button and its field together. Field ids must differ within a recipe, because
// Values holds one text per id.
Recipe enquete() {
  return {.id = QStringLiteral("enquete"),
          .name = QStringLiteral("Enquete / escolha"),
          .size = CANVAS,
          .bg = Gradient{QStringLiteral("#3B1D8F"), QStringLiteral("#0B1020")},
          .window = Box{60, 330, 960, 1180},
          .layers = {filled_rect({60, 1580, 460, 132}, QStringLiteral("#00FF66"), 66),
                     filled_rect({560, 1580, 460, 132}, QStringLiteral("#0066FF"), 66)},
          .overlay = {outlined_rect({60, 330, 960, 1180}, QStringLiteral("#FFFFFF"), 5, 28)},
          .fields = {
              text_field(QStringLiteral("pergunta"), QStringLiteral("Pergunta"), {60, 96, 960, 200},
                         62, BOLD, QStringLiteral("#FFFFFF"), CENTER, TOP, 2, SHADOW,
                         QStringLiteral("Qual você escolhe?")),
              text_field(QStringLiteral("opcao_a"), QStringLiteral("Opção A"), {60, 1580, 460, 132},
                         48, BOLD, QStringLiteral("#05130A"), CENTER, MIDDLE, 1, !SHADOW,
                         QStringLiteral("ESSE")),
              text_field(QStringLiteral("opcao_b"), QStringLiteral("Opção B"),
                         {560, 1580, 460, 132}, 48, BOLD, QStringLiteral("#FFFFFF"), CENTER, MIDDLE,
                         1, !SHADOW, QStringLiteral("AQUELE")),
              text_field(QStringLiteral("arroba"), QStringLiteral("@ do perfil"),
                         {60, 1770, 960, 50}, 34, NORMAL, QStringLiteral("#C7B9FF"), CENTER, TOP, 1,
                         !SHADOW, QStringLiteral("@seuperfil")),
          }};
}

}  // namespace

// Built during static initialisation, so a static initialiser in another source file must not read
// it: the order between source files is not fixed.
const std::vector<Recipe> TEMPLATES = {social(), manchete(), legenda(), celular(), enquete()};

}  // namespace cadrilumen::library
