/*
 * Renders recipes to PNG files, reads them back and checks the resulting pixels, along with the
 * catalogue data, text wrapping, fonts, gradients and failures behind them. Whole-frame tests go
 * from a Recipe and its Values through render() and a file in the fixture's temporary directory.
 * Tests of a single drawing step call _draw_text or _draw_layer on an in-memory canvas instead.
 * Both kinds then measure ink, meaning pixels that differ from a known background, or probe exact
 * ARGB values. Positions are hard-coded from the recipes' geometry, so moving a box in the
 * catalogue means updating the numbers here too.
 */
#include "media/library.h"
#include "core/paths.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace cadrilumen::library {
namespace {

// Comparisons with these cover the alpha byte as well, so a pixel that has the right colour but is
// partly transparent does not match.
constexpr QRgb kBlack = 0xFF000000u;
constexpr QRgb kWhite = 0xFFFFFFFFu;

// Covers x to x + w - 1, the exclusive reading of a box that windows and image fields follow.
// Shapes reach one pixel further and need span_of.
QRect area_of(const Box& box) {
  return QRect(box.x, box.y, box.w, box.h);
}

// The pixels of a "rect" element: both corners of its span included.
QRect span_of(const Box& box) {
  // A box 40 wide at x = 10 paints columns 10 to 50, which is 41 pixels, hence the extra one in
  // both directions.
  return QRect(box.x, box.y, box.w + 1, box.h + 1);
}

// ARGB32 keeps alpha unpremultiplied, so translucent values written by the drawing code can be
// read back exactly.
QImage blank(QSize size = {600, 400}, QRgb colour = kBlack) {
  QImage canvas(size, QImage::Format_ARGB32);
  canvas.fill(colour);
  return canvas;
}

// Rows of `area` holding any pixel that differs from `background`, as runs [first, last].
struct Band {
  int first;
  int last;
};

// A row directly below the last inked row extends that band, and a gap of one clean row starts a
// new one: ink on rows 12, 13, 14 and 20 gives [12, 14] and [20, 20]. Clipping the area to the
// image first keeps pixel() within bounds.
std::vector<Band> ink_bands(const QImage& image, QRect area, QRgb background) {
  std::vector<Band> bands;
  area &= image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    bool ink = false;
    // One inked pixel settles the row, so the scan stops there.
    for (int x = area.left(); x <= area.right() && !ink; ++x) {
      ink = image.pixel(x, y) != background;
    }
    if (ink && !bands.empty() && bands.back().last == y - 1) {
      bands.back().last = y;
    } else if (ink) {
      bands.push_back({y, y});
    }
  }
  return bands;
}

// Bounding box of the pixels of `area` that differ from `background`.
QRect ink_bounds(const QImage& image, QRect area, QRgb background) {
  // Starts as a null rectangle, and uniting with a null rectangle yields the other operand. The
  // result therefore stays null when nothing differs, which the tests for absent drawing rely on.
  QRect bounds;
  area &= image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixel(x, y) != background) {
        bounds |= QRect(x, y, 1, 1);
      }
    }
  }
  return bounds;
}

// Gives each test its own temporary directory, plus builders for small recipes in which one
// property at a time can be varied.
class LibraryTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir_.filePath(name); }

  // Goes through the written file so that the PNG encoding, alpha included, is under test too. The
  // file is named after the recipe id, so a second draw of the same recipe overwrites the first;
  // the returned image is already in memory and unaffected.
  QImage draw(const Recipe& tpl, const Values& values = {}) {
    const QString out = render(tpl, values, path(tpl.id + QStringLiteral(".png")));
    QImage image(out);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The same holds in picture().
    EXPECT_FALSE(image.isNull()) << out.toStdString();
    return image.convertToFormat(QImage::Format_ARGB32);
  }

  // QImage::save picks the format from the suffix, so names must end in one Qt can write. PNG is
  // lossless, which the tests comparing exact colours depend on.
  QString picture(const QString& name, const QImage& image) {
    const QString file = path(name);
    EXPECT_TRUE(image.save(file));
    return file;
  }

  // A plain canvas with a one-pixel window in its corner, out of the way of what is drawn.
  static Recipe bare(QSize size = {300, 300}, const QString& bg = QStringLiteral("#000000")) {
    // render() rejects a recipe without a window, so one has to be present. It leaves pixel (0, 0)
    // transparent, and checks that a frame is untouched must therefore leave that corner out.
    Recipe tpl;
    tpl.id = QStringLiteral("teste");
    tpl.name = QStringLiteral("Teste");
    tpl.size = size;
    tpl.bg = bg;
    tpl.window = Box{0, 0, 1, 1};
    return tpl;
  }

  // The default is what gets drawn when the Values passed to render() have no entry for this id;
  // an entry holding an empty string suppresses it.
  static FieldSpec text_field(const QString& id, Box box, const QString& default_value = {}) {
    FieldSpec field;
    field.id = id;
    field.kind = QStringLiteral("text");
    field.label = id;
    field.box = box;
    field.default_value = default_value;
    return field;
  }

  // Tests supply the picture's path under the fixed id "foto". An absent placeholder is a case of
  // its own: with an empty value nothing is drawn at all.
  static FieldSpec image_field(Box box, const QString& shape = {},
                               std::optional<QString> placeholder = std::nullopt) {
    FieldSpec field;
    field.id = QStringLiteral("foto");
    field.kind = QStringLiteral("image");
    field.label = QStringLiteral("Foto");
    field.box = box;
    field.shape = shape;
    field.placeholder = std::move(placeholder);
    return field;
  }

  // Deleted with the fixture, together with the pictures and frames written into it.
  QTemporaryDir dir_;
};

// --- the catalogue at its defaults -----------------------------------------------------------

struct Probe {
  QPoint at;
  QRgb colour;
};

struct FrameCase {
  const char* id;
  std::vector<Probe> overlay;  // exact opaque colours the overlay leaves inside the window
};

// Samples both edges and the middle of a 1080-pixel-wide canvas, so a rule that stops one pixel
// short on either side is caught. Rows 470 to 476 give 7 x 5 = 35 probes.
std::vector<Probe> rows_across(int first, int last, QRgb colour) {
  std::vector<Probe> probes;
  for (int y = first; y <= last; ++y) {
    for (int x : {0, 1, 540, 1078, 1079}) {
      probes.push_back({{x, y}, colour});
    }
  }
  return probes;
}

const std::vector<FrameCase>& frame_cases() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid.
  static const std::vector<FrameCase> cases = [] {
    std::vector<FrameCase> all;
    all.push_back({"social",
                   {{{56, 1000}, 0xFFE1E8EDu},
                    {{58, 1000}, 0xFFE1E8EDu},
                    {{540, 392}, 0xFFE1E8EDu},
                    {{540, 394}, 0xFFE1E8EDu},
                    {{1022, 1000}, 0xFFE1E8EDu},
                    {{540, 1763}, 0xFFE1E8EDu}}});
    // The window of this recipe covers rows 470 to 1599. The upper rule begins on its first row,
    // while the last row of the lower rule, 1600, falls just below it.
    std::vector<Probe> red = rows_across(470, 476, 0xFFE11D2Eu);
    const std::vector<Probe> lower = rows_across(1594, 1600, 0xFFE11D2Eu);
    red.insert(red.end(), lower.begin(), lower.end());
    all.push_back({"manchete", red});
    // The window ends at row 1539, so one clear row remains between this rule and the opaque area
    // that starts at 1540.
    all.push_back({"legenda", rows_across(1534, 1538, 0xFF0066FFu)});
    all.push_back({"celular",
                   {{{540, 277}, 0xFF101018u},
                    {{540, 1504}, 0xFF2A2A38u},
                    {{176, 900}, 0xFF2A2A38u},
                    {{178, 900}, 0xFF2A2A38u},
                    {{540, 252}, 0xFF2A2A38u},
                    {{902, 900}, 0xFF2A2A38u}}});
    all.push_back({"enquete",
                   {{{60, 900}, kWhite},
                    {{64, 900}, kWhite},
                    {{540, 330}, kWhite},
                    {{1016, 900}, kWhite},
                    {{540, 1509}, kWhite}}});
    return all;
  }();
  return cases;
}

class LibraryFrame : public LibraryTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(LibraryFrame, WindowIsClearExceptOverlayAndFrameIsOpaqueOutside) {
  // Looks the recipe up by id and stops on null, since the remaining checks dereference it.
  const Recipe* tpl = get(QString::fromLatin1(GetParam().id));
  ASSERT_NE(tpl, nullptr);
  const QImage frame = draw(*tpl, defaults(*tpl));
  ASSERT_EQ(frame.size(), QSize(1080, 1920));
  const QRect window = area_of(*tpl->window);

  for (const Probe& probe : GetParam().overlay) {
    EXPECT_EQ(frame.pixel(probe.at), probe.colour)
        << "overlay at " << probe.at.x() << "," << probe.at.y();
  }

  // Inside the window only the overlay's own pixels may be visible: the spans of filled
  // overlay shapes and the bands of outlines (no deeper than the width or the corner radius).
  struct Visible {
    // Filled shapes have no hole and may be visible anywhere in their span. For outlines, a
    // visible pixel inside the hole counts as a failure.
    QRect span;
    std::optional<QRect> hole;  // the inside of an outline, clear of it
  };
  std::vector<Visible> overlay;
  for (const Element& element : tpl->overlay) {
    const QRect span = span_of(element.box);
    // One pixel more than the deeper of stroke and corner. An outline of width 3 without radius,
    // spanning 10 to 50, gets depth 4 and so a hole from 14 to 46.
    const int depth = std::max(element.width, element.radius) + 1;
    overlay.push_back({span, element.fill
                                 ? std::nullopt
                                 : std::optional(span.adjusted(depth, depth, -depth, -depth))});
  }
  // Stray pixels are counted and compared once at the end, so a misplaced shape yields one failure
  // instead of thousands.
  int visible_outside_overlay = 0;
  for (int y = window.top(); y <= window.bottom(); ++y) {
    for (int x = window.left(); x <= window.right(); ++x) {
      if (qAlpha(frame.pixel(x, y)) == 0) {
        continue;
      }
      const QPoint at(x, y);
      const bool on_overlay = std::any_of(overlay.begin(), overlay.end(), [&](const Visible& v) {
        return v.span.contains(at) && !(v.hole && v.hole->contains(at));
      });
      visible_outside_overlay += on_overlay ? 0 : 1;
    }
  }
  EXPECT_EQ(visible_outside_overlay, 0);

  // Outside the window every pixel is opaque but for the translucent shadows of the texts.
  std::vector<QRect> shadow_areas;
  // The height is estimated from the text style: the line height is truncated to whole pixels
  // before it is multiplied. Size 40 with leading 1.28 gives 51, three lines give 153, and the
  // extra 4 pixels leave room for the shadow's offset to the right and down.
  for (const FieldSpec& field : tpl->fields) {
    if (field.text.shadow) {
      const int lines = field.text.max_lines;
      const int height = static_cast<int>(field.text.size * field.text.leading) * lines;
      shadow_areas.push_back(QRect(field.box->x, field.box->y, field.box->w + 4, height + 4));
    }
  }
  int translucent = 0;
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      if (window.contains(x, y) || qAlpha(frame.pixel(x, y)) == 255) {
        continue;
      }
      // 0x88 is the shadow's own alpha. A fainter pixel counts as a failure even within a shadow
      // area.
      const bool shadowed = qAlpha(frame.pixel(x, y)) >= 0x88 &&
                            std::any_of(shadow_areas.begin(), shadow_areas.end(),
                                        [&](const QRect& area) { return area.contains(x, y); });
      translucent += shadowed ? 0 : 1;
    }
  }
  EXPECT_EQ(translucent, 0);
}

// The recipe id becomes the test's suffix, so a failure names its recipe. GoogleTest requires
// these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Defaults, LibraryFrame, ::testing::ValuesIn(frame_cases()),
                         [](const auto& info) { return std::string(info.param.id); });

// Probes the rows next to the rules: 477 and 1593 for the red pair at 470 to 476 and 1594 to 1600,
// then 1533 and 1539 for the blue one at 1534 to 1538. Row 1540 is the first below the window and
// must be opaque again.
TEST_F(LibraryTest, RuleRowsStopExactlyAtTheirSpans) {
  const QImage manchete = draw(*get(QStringLiteral("manchete")));
  EXPECT_EQ(qAlpha(manchete.pixel(540, 477)), 0);
  EXPECT_EQ(qAlpha(manchete.pixel(540, 1593)), 0);
  const QImage legenda = draw(*get(QStringLiteral("legenda")));
  EXPECT_EQ(qAlpha(legenda.pixel(540, 1533)), 0);
  EXPECT_EQ(qAlpha(legenda.pixel(540, 1539)), 0);
  EXPECT_EQ(legenda.pixel(540, 1540), 0xFF08080Au);
}

TEST_F(LibraryTest, ShadowedTextsLeaveTranslucentShadowPixels) {
  for (const char* id : {"celular", "enquete"}) {
    const Recipe* tpl = get(QString::fromLatin1(id));
    const QImage frame = draw(*tpl, defaults(*tpl));
    const FieldSpec& shadowed = tpl->fields.front();
    ASSERT_TRUE(shadowed.text.shadow) << id;
    int shadow_pixels = 0;
    // Widened to the right and downwards because the shadow can reach past the box.
    const QRect area = area_of(*shadowed.box).adjusted(0, 0, 4, 4);
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        // The shadow overwrites what lies beneath instead of blending with it, so its fully
        // covered pixels hold exactly this value. A blended shadow over an opaque background would
        // have alpha 255.
        shadow_pixels += frame.pixel(x, y) == 0x88000000u ? 1 : 0;
      }
    }
    EXPECT_GT(shadow_pixels, 20) << id;
  }
}

TEST_F(LibraryTest, ThinRectPaintsBothCornersOfItsSpan) {
  // social's footer rule (56, 1800, 968, 2): 969 x 3 pixels from (56, 1800).
  const QImage frame = draw(*get(QStringLiteral("social")));
  // Columns 56 to 1024 and rows 1800 to 1802. The scan below takes in a margin around them, so a
  // rule drawn too large fails as surely as one drawn too small.
  const QRect rule(56, 1800, 969, 3);
  for (int y = 1797; y <= 1805; ++y) {
    for (int x = 50; x <= 1030; ++x) {
      // ASSERT ends the test at the first wrong pixel; the loops visit 9 x 981 = 8829 of them.
      ASSERT_EQ(frame.pixel(x, y), rule.contains(x, y) ? 0xFFE1E8EDu : kWhite) << x << "," << y;
    }
  }
}

TEST_F(LibraryTest, SocialAvatarShowsTheGreyCircleUntilAPhotoCoversIt) {
  const Recipe& social = *get(QStringLiteral("social"));
  // The middle of the avatar, (108, 116). Its box corner at (56, 64) lies outside the circle and
  // has to stay white both with and without a photo.
  const QPoint centre(56 + 52, 64 + 52);
  QImage frame = draw(social, defaults(social));
  EXPECT_EQ(frame.pixel(centre), 0xFFE1E8EDu);
  EXPECT_EQ(frame.pixel(56, 64), kWhite);

  QImage red(800, 600, QImage::Format_RGB32);
  red.fill(QColor(200, 20, 30));
  Values values = defaults(social);
  values[QStringLiteral("avatar")] = picture(QStringLiteral("red.png"), red);
  frame = draw(social, values);
  EXPECT_EQ(frame.pixel(centre), qRgb(200, 20, 30));
  EXPECT_EQ(frame.pixel(56, 64), kWhite);
}

TEST(LibraryCatalogue, RecipesInGalleryOrderWithTheirWindows) {
  struct Row {
    const char* id;
    const char* name;
    Box window;
  };
  const std::vector<Row> rows = {
      {"social", "Post de rede social", {56, 392, 968, 1372}},
      {"manchete", "Manchete de notícia", {0, 470, 1080, 1130}},
      {"legenda", "Legenda embaixo", {0, 0, 1080, 1540}},
      {"celular", "Tela de celular", {176, 250, 728, 1294}},
      {"enquete", "Enquete / escolha", {60, 330, 960, 1180}},
  };
  // Fatal on a mismatch, because the loop indexes both lists with the same counter.
  ASSERT_EQ(TEMPLATES.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(TEMPLATES[i].id, QString::fromUtf8(rows[i].id));
    EXPECT_EQ(TEMPLATES[i].name, QString::fromUtf8(rows[i].name));
    EXPECT_EQ(TEMPLATES[i].size, CANVAS);
    EXPECT_EQ(TEMPLATES[i].window, rows[i].window) << rows[i].id;
    // Compares addresses: get() hands out the catalogue's own entry, not a copy. An unknown id
    // gives null.
    EXPECT_EQ(get(TEMPLATES[i].id), &TEMPLATES[i]);
  }
  EXPECT_EQ(get(QStringLiteral("inexistente")), nullptr);
}

TEST(LibraryCatalogue, DefaultsHoldEveryFieldOfTheRecipe) {
  const Values social = defaults(*get(QStringLiteral("social")));
  // The avatar is present with an empty string, so a field without default text still gets an
  // entry.
  const Values expected = {
      {QStringLiteral("avatar"), QString()},
      {QStringLiteral("nome"), QStringLiteral("Seu Nome")},
      {QStringLiteral("arroba"), QStringLiteral("@seuperfil")},
      {QStringLiteral("legenda"), QStringLiteral("Escreva aqui a legenda do post")},
      {QStringLiteral("rodape"), QStringLiteral("Siga para mais conteúdos")}};
  EXPECT_EQ(social, expected);
  const Recipe& enquete = *get(QStringLiteral("enquete"));
  QStringList ids;
  for (const FieldSpec& field : enquete.fields) {
    ids << field.identity().id;
  }
  EXPECT_EQ(ids, (QStringList{u"pergunta"_s, u"opcao_a"_s, u"opcao_b"_s, u"arroba"_s}));
}

// --- text ------------------------------------------------------------------------------------

TEST_F(LibraryTest, EmptyTextDrawsNothingDespiteItsDefault) {
  Recipe tpl = bare();
  tpl.fields.push_back(text_field(QStringLiteral("nome"), {20, 20, 260, 100}, u"Olá mundo"_s));
  const QRect box(20, 20, 260, 100);
  // First shows that the default is drawn when the value is missing; otherwise the empty results
  // below would prove nothing. A value that is present but blank, spaces and line breaks included,
  // counts as empty text.
  EXPECT_FALSE(ink_bounds(draw(tpl), box, kBlack).isNull());
  for (const QString& value : {QString(), QStringLiteral("   \n ")}) {
    EXPECT_TRUE(ink_bounds(draw(tpl, {{QStringLiteral("nome"), value}}), box, kBlack).isNull());
  }
}

TEST_F(LibraryTest, LinesBeyondMaxLinesAreDroppedWithoutEllipsis) {
  TextStyle style;
  style.max_lines = 3;
  const Box box{10, 10, 120, 380};
  const QString caption = QStringLiteral("aaaa aaaa aaaa aaaa aaaa");
  // Confirms the premise: the box fits one word per line, so five lines exist and two of them must
  // disappear.
  ASSERT_EQ(_wrap(caption, load_font(40), box.w).size(), 5);
  QImage canvas = blank();
  _draw_text(canvas, box, style, caption);
  const std::vector<Band> bands = ink_bands(canvas, canvas.rect(), kBlack);
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[1].first - bands[0].first, 51);  // 40 x 1.28 truncated
  EXPECT_EQ(bands[2].first - bands[1].first, 51);
  const auto width_of = [&](const Band& band) {
    return ink_bounds(canvas, QRect(0, band.first, 600, band.last - band.first + 1), kBlack)
        .width();
  };
  // The words are identical, so equal widths show that nothing was appended to the last line kept.
  EXPECT_EQ(width_of(bands[2]), width_of(bands[0]));
}

TEST_F(LibraryTest, WordWiderThanTheBoxOverflowsOnOneLine) {
  const Box box{10, 10, 100, 200};
  QImage canvas = blank();
  _draw_text(canvas, box, {}, QStringLiteral("Inconstitucionalissimamente"));
  EXPECT_EQ(ink_bands(canvas, canvas.rect(), kBlack).size(), 1u);
  // The right edge must pass 10 + 100 + 100 = 210, a full box width beyond the box, which rules
  // out both clipping and breaking the word.
  EXPECT_GT(ink_bounds(canvas, canvas.rect(), kBlack).right(), box.x + box.w + 100);
}

TEST_F(LibraryTest, LineBreaksStartLinesAndEmptyLinesCount) {
  TextStyle style;
  style.size = 42;  // line height 53
  style.max_lines = 3;
  const Box box{10, 10, 500, 300};
  QImage two = blank();
  // The letters a, c and e have neither ascenders nor descenders, so a line shows up as a single
  // band and the distance between band tops equals the line height.
  _draw_text(two, box, style, QStringLiteral("ace\nace"));
  std::vector<Band> bands = ink_bands(two, two.rect(), kBlack);
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[1].first - bands[0].first, 53);

  QImage gap = blank();
  // Four lines result, the second of them empty. Three are kept, so the second band belongs to
  // line three and sits two line heights, 106 pixels, below the first.
  _draw_text(gap, box, style, QStringLiteral("ace\n\nace\nace"));
  bands = ink_bands(gap, gap.rect(), kBlack);
  ASSERT_EQ(bands.size(), 2u);  // the fourth line is beyond max_lines
  EXPECT_EQ(bands[1].first - bands[0].first, 2 * 53);
}

TEST_F(LibraryTest, MiddleAlignmentCentresByFloorDivision) {
  // The second case tells the two kinds of division apart: 49 - 132 = -83, which C++ division by 2
  // truncates to -41 while flooring gives -42, one pixel higher.
  struct Case {
    QString text;
    int box_height;
    int offset;
  };
  // Size 52: line height 66. (132 - 66) div 2 = 33; (49 - 132) div 2 = -42.
  for (const Case& c : {Case{QStringLiteral("URGENTE"), 132, 33},
                        Case{QStringLiteral("URGENTE\nAGORA"), 49, -42}}) {
    TextStyle style;
    style.size = 52;
    style.weight = QStringLiteral("bold");
    QImage top = blank();
    // The reference is the same text in a box already shifted by the expected offset with the
    // default vertical alignment. Matching images then pin the position to the pixel.
    _draw_text(top, {20, 150 + c.offset, 500, c.box_height}, style, c.text);
    style.valign = QStringLiteral("middle");
    QImage middle = blank();
    _draw_text(middle, {20, 150, 500, c.box_height}, style, c.text);
    EXPECT_EQ(middle, top) << c.text.toStdString();
  }
}

TEST_F(LibraryTest, HorizontalAlignmentPlacesLinesInTheBox) {
  const Box box{50, 50, 500, 100};
  const QString text = QStringLiteral("Olha isso");
  const double advance = QFontMetricsF(load_font(40)).horizontalAdvance(text);
  // Measures the leftmost ink. The same text is used for all alignments, so the first letter's
  // side bearing cancels out in the differences, and one pixel of tolerance covers rounding.
  const auto left_edge_of = [&](const QString& align) {
    TextStyle style;
    style.align = align;
    QImage canvas = blank();
    _draw_text(canvas, box, style, text);
    return ink_bounds(canvas, canvas.rect(), kBlack).left();
  };
  const int left = left_edge_of(QStringLiteral("left"));
  EXPECT_NEAR(left_edge_of(QStringLiteral("center")) - left, (box.w - advance) / 2, 1.0);
  EXPECT_NEAR(left_edge_of(QStringLiteral("right")) - left, box.w - advance, 1.0);
  // An unknown alignment falls back to left.
  EXPECT_EQ(left_edge_of(QStringLiteral("justify")), left);
}

TEST_F(LibraryTest, TextAndShapesReplaceAllFourChannels) {
  QImage canvas = blank({200, 200}, kWhite);
  Element rect;
  rect.type = QStringLiteral("rect");
  rect.box = {10, 10, 50, 50};
  // Colours are written red, green, blue, alpha, whereas QRgb keeps alpha in the top byte:
  // #11223344 reads back as 0x44112233. The white beneath leaves no trace, since shapes replace
  // pixels.
  rect.fill = QStringLiteral("#11223344");
  _draw_layer(canvas, rect);
  EXPECT_EQ(canvas.pixel(30, 30), 0x44112233u);

  TextStyle style;
  style.size = 80;
  style.weight = QStringLiteral("bold");
  style.color = QStringLiteral("#FF000080");
  _draw_text(canvas, {80, 60, 100, 100}, style, QStringLiteral("I"));
  // The searched area begins right of the rectangle, whose span ends at column 60. The centre of a
  // bold "I" lies within its stem, clear of the smoothed edges.
  const QRect ink = ink_bounds(canvas, QRect(70, 50, 130, 150), kWhite);
  EXPECT_EQ(canvas.pixel(ink.center()), 0x80FF0000u);
}

TEST_F(LibraryTest, ShadowSitsTwoPixelsDownRightInTranslucentBlack) {
  TextStyle style;
  style.size = 60;
  style.weight = QStringLiteral("bold");
  style.color = QStringLiteral("#FFFFFF");
  // A blue background differs from both the white text and the black shadow, so either one
  // registers as ink.
  QImage plain = blank({400, 200}, 0xFF3060C0u);
  _draw_text(plain, {20, 20, 360, 100}, style, QStringLiteral("Olha"));
  style.shadow = true;
  QImage shadowed = blank({400, 200}, 0xFF3060C0u);
  _draw_text(shadowed, {20, 20, 360, 100}, style, QStringLiteral("Olha"));

  const QRect text = ink_bounds(plain, plain.rect(), 0xFF3060C0u);
  const QRect both = ink_bounds(shadowed, shadowed.rect(), 0xFF3060C0u);
  // The left and top edges stay put while the right and bottom ones move by 2: the shadow adds to
  // the text without shifting it.
  EXPECT_EQ(both, text.adjusted(0, 0, 2, 2));
  int shadow_pixels = 0;
  for (int y = both.top(); y <= both.bottom(); ++y) {
    for (int x = both.left(); x <= both.right(); ++x) {
      shadow_pixels += shadowed.pixel(x, y) == 0x88000000u ? 1 : 0;
    }
  }
  EXPECT_GT(shadow_pixels, 50);
}

TEST_F(LibraryTest, TextHangsFromItsAscenderLine) {
  TextStyle style;
  style.size = 100;
  const Box box{20, 40, 400, 200};
  QImage canvas = blank();
  _draw_text(canvas, box, style, QStringLiteral("H"));

  // The same letter set by Qt's own text drawing with its baseline one ascent below the box top.
  QImage reference = blank();
  {
    // The enclosing block ends the painter, and with it the drawing, before the reference is read.
    QPainter painter(&reference);
    painter.setFont(load_font(100));
    painter.setPen(Qt::white);
    painter.drawText(QPointF(box.x, box.y + QFontMetricsF(load_font(100)).ascent()),
                     QStringLiteral("H"));
  }
  const QRect ink = ink_bounds(canvas, canvas.rect(), kBlack);
  const QRect expected = ink_bounds(reference, reference.rect(), kBlack);
  EXPECT_NEAR(ink.top(), expected.top(), 1);
  EXPECT_NEAR(ink.bottom(), expected.bottom(), 1);
  EXPECT_NEAR(ink.left(), expected.left(), 1);
}

// Background pixels of `image` (red below 128) that no 4-connected path links to its border.
int enclosed_gaps(const QImage& image) {
  const auto is_gap = [&](int x, int y) { return qRed(image.pixel(x, y)) < 128; };
  // Holds char because vector<bool> could not supply the char& taken below. That reference stays
  // valid across the pushes, as they grow the stack and not this vector.
  std::vector<char> seen(std::size_t(image.width()) * image.height(), 0);
  std::vector<QPoint> stack;
  // Flood fill seeded from the whole border. Corners are pushed twice and neighbours may lie
  // outside the image; both are sorted out when a point is popped.
  for (int x = 0; x < image.width(); ++x) {
    stack.push_back({x, 0});
    stack.push_back({x, image.height() - 1});
  }
  for (int y = 0; y < image.height(); ++y) {
    stack.push_back({0, y});
    stack.push_back({image.width() - 1, y});
  }
  while (!stack.empty()) {
    const QPoint at = stack.back();
    stack.pop_back();
    if (!image.rect().contains(at) || !is_gap(at.x(), at.y())) {
      continue;
    }
    char& mark = seen[std::size_t(at.y()) * image.width() + at.x()];
    if (mark) {
      continue;
    }
    mark = 1;
    // Diagonal steps are left out, so a hole that touches the outside merely at a corner still
    // counts as enclosed.
    stack.insert(stack.end(),
                 {at + QPoint(1, 0), at + QPoint(-1, 0), at + QPoint(0, 1), at + QPoint(0, -1)});
  }
  int gaps = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Whatever background the fill did not reach is surrounded by ink.
      gaps += is_gap(x, y) && !seen[std::size_t(y) * image.width() + x] ? 1 : 0;
    }
  }
  return gaps;
}

TEST_F(LibraryTest, GlyphsBuiltOfOverlappingPartsAreFilledWhole) {
  // Letters with a cedilla are often a base glyph and a mark whose outlines overlap; "c" and "s"
  // have no counters, so any enclosed gap is an overlap painted as a hole.
  for (const char* weight : {"normal", "bold"}) {
    TextStyle style;
    style.size = 120;
    style.weight = QString::fromLatin1(weight);
    for (const QString& letters : {QStringLiteral("ç"), QStringLiteral("ş")}) {
      QImage canvas = blank({200, 220});
      _draw_text(canvas, {20, 20, 160, 180}, style, letters);
      EXPECT_EQ(enclosed_gaps(canvas), 0) << weight << " " << letters.toStdString();
    }
  }
}

TEST(LibraryWrap, GreedyByMeasuredWidth) {
  const QFont font = load_font(40);
  // Rounded up so that "aa bb" just fits, while adding "cc" exceeds the width.
  const int width = static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(u"aa bb"_s)));
  EXPECT_EQ(_wrap(QStringLiteral("aa bb cc"), font, width), (QStringList{u"aa bb"_s, u"cc"_s}));
  // Runs of spaces and tabs collapse to one space and the ends are trimmed. An empty paragraph
  // keeps its line, and empty input yields one empty line, not an empty list.
  EXPECT_EQ(_wrap(QStringLiteral("  aa \t  bb  "), font, 10000), (QStringList{u"aa bb"_s}));
  EXPECT_EQ(_wrap(QStringLiteral("aa\n\nbb"), font, 10000), (QStringList{u"aa"_s, u""_s, u"bb"_s}));
  EXPECT_EQ(_wrap(QString(), font, 100), (QStringList{u""_s}));
}

TEST(LibraryFonts, CachedPerSizeAndWeight) {
  const QFont bold = load_font(40, QStringLiteral("bold"));
  const QFont regular = load_font(40);
  const QString sample = QStringLiteral("Seu Nome");
  EXPECT_EQ(bold.pixelSize(), 40);
  EXPECT_GT(QFontMetricsF(bold).horizontalAdvance(sample),
            QFontMetricsF(regular).horizontalAdvance(sample));
  // An unknown weight falls back to the regular face.
  EXPECT_EQ(load_font(40, QStringLiteral("heavy")), regular);
  EXPECT_EQ(load_font(40, QStringLiteral("bold")), bold);
  EXPECT_EQ(load_font(34).pixelSize(), 34);
}

// --- shapes and background -------------------------------------------------------------------

TEST_F(LibraryTest, OutlinesLieInsideTheEdgeAndCornersAreRounded) {
  QImage canvas = blank({100, 100});
  Element ring;
  ring.type = QStringLiteral("rect");
  ring.box = {10, 10, 40, 30};  // span x 10..50, y 10..40
  ring.outline = QStringLiteral("#FFFFFF");
  ring.width = 3;
  _draw_layer(canvas, ring);
  // A row halfway down crosses just the two vertical strokes. They grow inwards from the span's
  // edges: columns 10 to 12 on the left and 48 to 50 on the right.
  const int row = 25;
  for (int x = 8; x <= 52; ++x) {
    const bool on_outline = (x >= 10 && x <= 12) || (x >= 48 && x <= 50);
    EXPECT_EQ(canvas.pixel(x, row), on_outline ? kWhite : kBlack) << x;
  }

  QImage rounded = blank({100, 100});
  Element pill;
  pill.type = QStringLiteral("rect");
  pill.box = {10, 10, 60, 40};
  pill.fill = QStringLiteral("#FFFFFF");
  pill.radius = 12;
  _draw_layer(rounded, pill);
  // The span runs from (10, 10) to (70, 50). Its corners stay background because of the radius,
  // while points along the straight edges are painted right up to the border.
  EXPECT_EQ(rounded.pixel(10, 10), kBlack);
  EXPECT_EQ(rounded.pixel(70, 50), kBlack);
  EXPECT_EQ(rounded.pixel(40, 10), kWhite);
  EXPECT_EQ(rounded.pixel(10, 30), kWhite);
  EXPECT_EQ(rounded.pixel(40, 30), kWhite);
}

TEST_F(LibraryTest, CircleIsInscribedInTheSpan) {
  QImage canvas = blank({100, 100});
  Element circle;
  circle.type = QStringLiteral("circle");
  circle.box = {10, 10, 40, 40};  // span 10..50
  circle.fill = QStringLiteral("#FFFFFF");
  _draw_layer(canvas, circle);
  EXPECT_EQ(ink_bounds(canvas, canvas.rect(), kBlack), QRect(10, 10, 41, 41));
  EXPECT_EQ(canvas.pixel(30, 30), kWhite);
  // Within the span but outside the circle: (12, 12) is about 25 pixels from the centre (30, 30),
  // and the radius is about 20.
  EXPECT_EQ(canvas.pixel(12, 12), kBlack);
  Element unknown = circle;
  // A layer of unknown type is skipped without touching the canvas.
  unknown.type = QStringLiteral("triangle");
  QImage untouched = blank({100, 100});
  _draw_layer(untouched, unknown);
  EXPECT_EQ(untouched, blank({100, 100}));
}

TEST(LibraryGradient, RowsRunFromTopToBottomColourRoundedHalfToEven) {
  // Row y of five takes y / 4 of the way from top to bottom, so row 1 holds a quarter: 255 gives
  // 63.75, rounded to 64, 128 gives 32 and 64 gives 16.
  const QImage gradient = _grad(QSize(3, 5), QStringLiteral("#000000"), QStringLiteral("#FF8040"));
  ASSERT_EQ(gradient.size(), QSize(3, 5));
  EXPECT_EQ(gradient.pixel(0, 0), kBlack);
  EXPECT_EQ(gradient.pixel(2, 1), qRgb(64, 32, 16));   // 63.75, 31.75, 15.75
  EXPECT_EQ(gradient.pixel(1, 2), qRgb(128, 64, 32));  // 127.5 goes to the even 128
  EXPECT_EQ(gradient.pixel(0, 4), qRgb(255, 128, 64));
  // A single row has no distance to interpolate over and shows the top colour.
  EXPECT_EQ(_grad(QSize(2, 1), u"#102030"_s, u"#FFFFFF"_s).pixel(1, 0), qRgb(16, 32, 48));
}

TEST_F(LibraryTest, WindowHoleClearsAlphaOnly) {
  Recipe tpl = bare({100, 100}, QStringLiteral("#336699"));
  tpl.window = Box{10, 20, 30, 40};
  const QImage frame = draw(tpl);
  // The colour survives under zero alpha, both in the frame and in the PNG; a premultiplied format
  // would have reduced it to 0. The hole covers columns 10 to 39 and rows 20 to 59.
  EXPECT_EQ(frame.pixel(10, 20), 0x00336699u);
  EXPECT_EQ(frame.pixel(39, 59), 0x00336699u);
  EXPECT_EQ(frame.pixel(40, 59), 0xFF336699u);
  EXPECT_EQ(frame.pixel(39, 60), 0xFF336699u);
  EXPECT_EQ(frame.pixel(9, 19), 0xFF336699u);
}

TEST_F(LibraryTest, OnlyTheOverlayShowsOverTheWindow) {
  Recipe tpl = bare({200, 200});
  tpl.window = Box{20, 20, 160, 160};
  // A full-canvas layer, a text and a placeholder all reach into the window. Finding them gone
  // there shows that the hole is cut after layers and fields, and the surviving blue square shows
  // that the overlay comes after the cut.
  Element under;
  under.type = QStringLiteral("rect");
  under.box = {0, 0, 199, 199};
  under.fill = QStringLiteral("#FF0000");
  tpl.layers.push_back(under);
  tpl.fields.push_back(text_field(QStringLiteral("nome"), {30, 30, 140, 60}, u"III"_s));
  tpl.fields.push_back(image_field({30, 100, 60, 60}, {}, QStringLiteral("#00FF00")));
  Element over = under;
  over.box = {120, 120, 30, 30};
  over.fill = QStringLiteral("#0000FF");
  tpl.overlay.push_back(over);

  const QImage frame = draw(tpl);
  int visible = 0;
  for (int y = 20; y < 180; ++y) {
    for (int x = 20; x < 180; ++x) {
      visible += qAlpha(frame.pixel(x, y)) != 0 && !span_of(over.box).contains(x, y) ? 1 : 0;
    }
  }
  EXPECT_EQ(visible, 0);
  EXPECT_EQ(frame.pixel(135, 135), 0xFF0000FFu);
  EXPECT_EQ(frame.pixel(10, 10), 0xFFFF0000u);
}

// --- image fields ----------------------------------------------------------------------------

TEST_F(LibraryTest, PhotoIsScaledByCoverCentreCroppedAndCutToACircle) {
  // red follows x and green follows y, so the sampled colour tells where a pixel came from.
  QImage photo(800, 600, QImage::Format_RGB32);
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      photo.setPixel(x, y, qRgb(x * 255 / 799, y * 255 / 599, 0));
    }
  }
  Recipe tpl = bare();
  const Box box{100, 100, 104, 104};
  tpl.fields.push_back(image_field(box, QStringLiteral("circle")));
  const QImage frame = draw(tpl, {{QStringLiteral("foto"), picture(u"photo.png"_s, photo)}});

  // 800 x 600 covers 104 x 104 at 139 x 104; the crop starts (139 - 104) div 2 = 17 in.
  const auto source_x = [](int column) { return (column + 17 + 0.5) * 800.0 / 139 - 0.5; };
  const auto source_y = [](int row) { return (row + 0.5) * 600.0 / 104 - 0.5; };
  for (const QPoint at : {QPoint(52, 52), QPoint(20, 52), QPoint(84, 52), QPoint(52, 15)}) {
    const QRgb pixel = frame.pixel(box.x + at.x(), box.y + at.y());
    EXPECT_NEAR(qRed(pixel), source_x(at.x()) * 255 / 799, 3) << at.x() << "," << at.y();
    EXPECT_NEAR(qGreen(pixel), source_y(at.y()) * 255 / 599, 3) << at.x() << "," << at.y();
  }
  for (const QPoint corner : {QPoint(0, 0), QPoint(103, 0), QPoint(0, 103), QPoint(103, 103)}) {
    EXPECT_EQ(frame.pixel(box.x + corner.x(), box.y + corner.y()), kBlack);
  }
}

TEST_F(LibraryTest, CircleCutHasAnAntiAliasedEdge) {
  QImage white(800, 600, QImage::Format_RGB32);
  white.fill(Qt::white);
  Recipe tpl = bare();
  const Box box{100, 100, 104, 104};
  tpl.fields.push_back(image_field(box, QStringLiteral("circle")));
  const QImage frame = draw(tpl, {{QStringLiteral("foto"), picture(u"white.png"_s, white)}});
  int partial = 0;
  for (int y = box.y; y < box.y + box.h; ++y) {
    for (int x = box.x; x < box.x + box.w; ++x) {
      const int grey = qRed(frame.pixel(x, y));
      // Counts greys between background and photo. A hard-edged cut would leave none, so the
      // minimum below proves the smoothing.
      partial += grey > 10 && grey < 245 ? 1 : 0;
      // The cut is symmetric left to right.
      ASSERT_NEAR(grey, qRed(frame.pixel(2 * box.x + box.w - 1 - x, y)), 2) << x << "," << y;
    }
  }
  EXPECT_GT(partial, 150);
  EXPECT_EQ(frame.pixel(152, 152), kWhite);
  EXPECT_GE(qRed(frame.pixel(152, 100)), 240);  // the circle touches the box's top edge
}

TEST_F(LibraryTest, PlaceholderShowsItsColourCutToTheShape) {
  struct Case {
    const char* name;
    QString shape;
    std::optional<QString> placeholder;
    QString value;
    std::optional<QRgb> centre;  // absent: nothing drawn
    bool round;
  };
  const std::vector<Case> cases = {
      {"circle placeholder", u"circle"_s, u"#FF0000"_s, u""_s, 0xFFFF0000u, true},
      {"rectangle placeholder", u""_s, u"#00FF00"_s, u""_s, 0xFF00FF00u, false},
      {"short colour falls back", u""_s, u"#F00"_s, u""_s, 0xFFD9D9DEu, false},
      {"translucent colour falls back", u""_s, u"#FF000080"_s, u""_s, 0xFFD9D9DEu, false},
      {"seven characters but not hex", u""_s, u"#GG0000"_s, u""_s, 0xFFD9D9DEu, false},
      {"unreadable file", u"circle"_s, u"#0000FF"_s, u"nao-existe.png"_s, 0xFF0000FFu, true},
      {"unreadable file without placeholder", u""_s, std::nullopt, u"nao-existe.png"_s, 0xFFD9D9DEu,
       false},
      {"empty without placeholder", u""_s, std::nullopt, u""_s, std::nullopt, false},
  };
  // Covers columns 50 to 149 and rows 50 to 129. The probes at column 150 and row 130 check that
  // images, unlike shapes, do not spill over by one pixel.
  const Box box{50, 50, 100, 80};
  for (const Case& c : cases) {
    Recipe tpl = bare();
    tpl.fields.push_back(image_field(box, c.shape, c.placeholder));
    const QImage frame = draw(tpl, {{QStringLiteral("foto"), c.value}});
    if (!c.centre) {
      // Starts at (1, 1) to skip the transparent window pixel in the corner.
      EXPECT_TRUE(ink_bounds(frame, QRect(1, 1, 299, 299), kBlack).isNull()) << c.name;
      continue;
    }
    EXPECT_EQ(frame.pixel(100, 90), *c.centre) << c.name;
    EXPECT_EQ(frame.pixel(50, 50), c.round ? kBlack : *c.centre) << c.name;
    EXPECT_EQ(frame.pixel(149, 129), c.round ? kBlack : *c.centre) << c.name;
    EXPECT_EQ(frame.pixel(150, 90), kBlack) << c.name;
    EXPECT_EQ(frame.pixel(100, 130), kBlack) << c.name;
  }
}

TEST_F(LibraryTest, ImagesAreAlphaComposited) {
  QImage half(40, 40, QImage::Format_ARGB32);
  half.fill(qRgba(0, 0, 255, 128));
  Recipe tpl = bare({100, 100}, QStringLiteral("#FFFFFF"));
  tpl.fields.push_back(image_field({10, 10, 40, 40}));
  const QImage frame = draw(tpl, {{QStringLiteral("foto"), picture(u"half.png"_s, half)}});
  // Alpha 128 blue over white leaves 255 - 128 = 127 of the red, keeps blue at 255 and stays
  // opaque. Pictures blend, in contrast to shapes and texts, which replace.
  const QRgb mixed = frame.pixel(30, 30);
  EXPECT_EQ(qAlpha(mixed), 255);
  EXPECT_NEAR(qRed(mixed), 127, 2);
  EXPECT_EQ(qBlue(mixed), 255);
}

// --- output file and failures ----------------------------------------------------------------

TEST_F(LibraryTest, ContentNameFollowsTheIdAndValues) {
  const Recipe& social = *get(QStringLiteral("social"));
  Values values = defaults(social);
  // Without an output path the name is derived from the content, so equal input leads to the same
  // file and changed input to another.
  const QString first = render(social, values);
  EXPECT_EQ(render(social, values), first);
  EXPECT_EQ(QFileInfo(first).absolutePath(), QFileInfo(paths::temp_dir()).absoluteFilePath());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^cadrilumen_tpl_[0-9a-f]{12}\\.png$"))
                  .match(QFileInfo(first).fileName())
                  .hasMatch());
  values[QStringLiteral("nome")] = QStringLiteral("Outro Nome");
  const QString changed = render(social, values);
  EXPECT_NE(changed, first);

  // Moving a value to another field is another content, and so is another recipe id.
  const Values a = {{QStringLiteral("arroba"), QStringLiteral("x")},
                    {QStringLiteral("nome"), u""_s}};
  const Values b = {{QStringLiteral("arroba"), u""_s},
                    {QStringLiteral("nome"), QStringLiteral("x")}};
  const QString moved_a = render(social, a);
  const QString moved_b = render(social, b);
  const QString other_id = render(*get(QStringLiteral("celular")), a);
  EXPECT_NE(moved_a, moved_b);
  EXPECT_NE(moved_a, other_id);
  // These files were written to the program's temporary directory rather than the fixture's, so
  // they have to be removed by hand.
  for (const QString& file : {first, changed, moved_a, moved_b, other_id}) {
    QFile::remove(file);
  }
}

TEST_F(LibraryTest, FileIsDrawnAgainOnEveryCall) {
  const Recipe& legenda = *get(QStringLiteral("legenda"));
  const QString out = path(QStringLiteral("sub/dir/legenda.png"));
  // The directories sub/dir do not exist beforehand; render() creates them and returns the path it
  // was given.
  ASSERT_EQ(render(legenda, {}, out), out);
  QFile file(out);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Corrupts the finished file. Reading a full-size image afterwards shows that an existing file
  // is overwritten and not reused.
  file.write("not a png");
  file.close();
  render(legenda, {}, out);
  EXPECT_EQ(QImage(out).size(), QSize(1080, 1920));
}

TEST_F(LibraryTest, BadRecipesAndUnwritableFilesRaise) {
  // Each recipe spoils one thing in an otherwise drawable one: a missing window, an empty field
  // id, a field without a box, and a colour with five digits.
  Recipe no_window = bare();
  no_window.window.reset();
  Recipe no_id = bare();
  no_id.fields.push_back(text_field(QString(), {0, 0, 10, 10}));
  Recipe no_box = bare();
  no_box.fields.push_back(text_field(QStringLiteral("nome"), {}));
  no_box.fields.back().box.reset();
  Recipe bad_colour = bare();
  bad_colour.bg = QStringLiteral("#12345");
  for (const Recipe& tpl : {no_window, no_id, no_box, bad_colour}) {
    EXPECT_THROW(render(tpl, {}, path(QStringLiteral("x.png"))), RecipeError);
  }
  // A regular file stands where the output's directory would have to be, so the directory cannot
  // be created whatever rights the test runs with.
  QFile blocker(path(QStringLiteral("blocker")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_THROW(render(bare(), {}, path(QStringLiteral("blocker/x.png"))), RecipeError);
}

}  // namespace
}  // namespace cadrilumen::library
