/*
 * Checks how a frame template is read: whether it has transparency, where its window lies and
 * which warnings it earns. A small builder paints an opaque picture and gives chosen areas other
 * alpha values; a table of such pictures is saved to a temporary folder and passed through
 * analyze, and each result is compared field by field. The later tests skip the file and call
 * detect_window and _bbox_to_rect directly, to pin the fill rule and the minimum size.
 */
#include "media/template.h"

#include "fixtures.h"
#include "media/imaging.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace cadrilumen {
namespace {

// Warnings are compared as whole strings and in order, so a change of wording in the analyser has
// to be repeated here.
const QString NO_ALPHA = QStringLiteral(
    "A moldura não tem área transparente — o vídeo ficaria totalmente escondido atrás dela. Use "
    "um PNG com a janela vazada.");
const QString NO_WINDOW =
    QStringLiteral("Não consegui identificar a janela sozinho — ajuste na mão.");

QString size_warning(int width, int height) {
  return QStringLiteral(
             "A moldura é %1×%2. O padrão de Reels/Shorts é 1080×1920; o vídeo final vai sair no "
             "tamanho da moldura.")
      .arg(width)
      .arg(height);
}

// Covers columns 90 to 989 and rows 340 to 1579, so the centre (540, 960) of a 1080×1920 template
// falls inside it.
const QRect STANDARD_WINDOW(90, 340, 900, 1240);

// An opaque template on which areas are given other alpha values.
class Template {
 public:
  explicit Template(int width = 1080, int height = 1920)
      : image_(width, height, QImage::Format_ARGB32) {
    image_.fill(qRgba(200, 30, 60, 255));
  }

  Template& set_alpha(const QRect& area, int alpha) {
    QPainter painter(&image_);
    // Source mode replaces the pixel, alpha included. With the painter's default mode, a fill of
    // alpha 0 would leave the opaque picture as it was.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, QColor(200, 30, 60, alpha));
    return *this;
  }
  Template& transparent(const QRect& area) { return set_alpha(area, 0); }
  Template& opaque(const QRect& area) { return set_alpha(area, 255); }

  // Quarter-disc corners of `radius` that fade out towards the image corners, as a rounded frame
  // has.
  Template& rounded_corners(int radius) {
    for (int y = 0; y < radius; ++y) {
      for (int x = 0; x < radius; ++x) {
        // Measured from the pixel's centre to the arc's centre at (radius, radius). For radius 60,
        // pixel (17, 17) gives hypot(42.5, 42.5) ≈ 60.1 and gets alpha 100, (16, 16) gives 61.5
        // and gets alpha 0, and (18, 18) gives 58.7 and stays opaque.
        const double distance = std::hypot(radius - x - 0.5, radius - y - 0.5);
        if (distance > radius) {
          // The distance is worked out for the top left corner alone and mirrored to the other
          // three.
          for (const QPoint p :
               {QPoint(x, y), QPoint(width() - 1 - x, y), QPoint(x, height() - 1 - y),
                QPoint(width() - 1 - x, height() - 1 - y)}) {
            image_.setPixel(p, qRgba(200, 30, 60, distance > radius + 1 ? 0 : 100));
          }
        }
      }
    }
    return *this;
  }

  int width() const { return image_.width(); }
  int height() const { return image_.height(); }
  const QImage& image() const { return image_; }

  QString save(const QString& path) const {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(image_.save(path, nullptr, 100)) << path.toStdString();
    return path;
  }

 private:
  QImage image_;
};

// One picture and the result expected for it. `write` saves the picture in the given folder and
// returns its path; `window` is empty when no window should be found.
struct AnalyzeCase {
  const char* name;
  std::function<QString(const QString& dir)> write;
  int width;
  int height;
  bool has_alpha;
  std::optional<Rect> window;
  QStringList warnings;
};

std::optional<Rect> rect(const QRect& r) {
  return Rect{r.x(), r.y(), r.width(), r.height()};
}

QString in(const QString& dir, const char* name) {
  return dir + QLatin1Char('/') + QLatin1String(name);
}

TEST(Analyze, TableOfTemplates) {
  const AnalyzeCase cases[] = {
      {"window",
       [](const QString& d) {
         return Template().transparent(STANDARD_WINDOW).save(in(d, "window.png"));
       },
       1080,
       1920,
       true,
       rect(STANDARD_WINDOW),
       {}},
      {"rounded corners apart from the window",
       [](const QString& d) {
         // The corners reach at most 60 pixels in from the edges, while the window begins at
         // column 90 and row 340. The areas never touch, so the corners must not widen the result.
         return Template()
             .transparent(STANDARD_WINDOW)
             .rounded_corners(60)
             .save(in(d, "rounded.png"));
       },
       1080,
       1920,
       true,
       rect(STANDARD_WINDOW),
       {}},
      {"transparent margin touching the window",
       [](const QString& d) {
         // The strip covers columns 0 to 89 and the window starts at 90, so they form one area.
         // Its box runs from 0 to 990 across and over the full height.
         return Template()
             .transparent(STANDARD_WINDOW)
             .transparent({0, 0, 90, 1920})
             .save(in(d, "margin.png"));
       },
       1080,
       1920,
       true,
       Rect{0, 0, 990, 1920},
       {}},
      {"opaque logo at the centre: second seed",
       [](const QString& d) {
         // The logo covers rows 900 to 1019 and so hides the centre (540, 960). The row at 42 % of
         // the height, about 806, is still transparent, and the whole window is found from there.
         return Template()
             .transparent(STANDARD_WINDOW)
             .opaque({440, 900, 200, 120})
             .save(in(d, "logo.png"));
       },
       1080,
       1920,
       true,
       rect(STANDARD_WINDOW),
       {}},
      {"opaque logo at the centre and at 42 %: third seed",
       [](const QString& d) {
         // Rows 780 to 1019 are covered now, which hides both row 806 and row 960 at the middle
         // column.
         return Template()
             .transparent(STANDARD_WINDOW)
             .opaque({440, 780, 200, 240})
             .save(in(d, "logo2.png"));
       },
       1080,
       1920,
       true,
       rect(STANDARD_WINDOW),
       {}},
      {"no seed reached: every transparent pixel",
       [](const QString& d) {
         // Column 540 lies in the opaque band between the two areas. The result is then the box
         // around all transparent pixels, and the cleared corners stretch it to the whole image.
         return Template()
             .transparent({100, 400, 300, 1000})
             .transparent({700, 500, 300, 1000})
             .rounded_corners(30)
             .save(in(d, "apart.png"));
       },
       1080,
       1920,
       true,
       Rect{0, 0, 1080, 1920},
       {}},
      {"no seed reached, no corners",
       [](const QString& d) {
         // Without the corners the same box spans columns 100 to 999 and rows 400 to 1499, hence
         // 900×1100.
         return Template()
             .transparent({100, 400, 300, 1000})
             .transparent({700, 500, 300, 1000})
             .save(in(d, "apart2.png"));
       },
       1080,
       1920,
       true,
       Rect{100, 400, 900, 1100},
       {}},
      {"fully transparent",
       [](const QString& d) {
         return Template().transparent({0, 0, 1080, 1920}).save(in(d, "clear.png"));
       },
       1080,
       1920,
       true,
       Rect{0, 0, 1080, 1920},
       {}},
      {"opaque RGB JPEG 720x1280",
       [](const QString& d) {
         return fixtures::make_picture(in(d, "opaque.jpg"), 720, 1280, QColor(10, 200, 30));
       },
       720,
       1280,
       false,
       std::nullopt,
       {NO_ALPHA, size_warning(720, 1280)}},
      {"opaque PNG of the standard size",
       [](const QString& d) { return Template().save(in(d, "opaque.png")); },
       1080,
       1920,
       false,
       std::nullopt,
       {NO_ALPHA}},
      {"alpha 15 is transparent",
       [](const QString& d) {
         // With the next case this fixes the threshold: alpha 15 still counts as window, alpha 16
         // does not.
         return Template(200, 300).set_alpha({20, 30, 160, 240}, 15).save(in(d, "a15.png"));
       },
       200,
       300,
       true,
       Rect{20, 30, 160, 240},
       {size_warning(200, 300)}},
      {"alpha 16 is opaque",
       [](const QString& d) {
         // has_alpha is still true, since the pixels are not fully opaque, but none is clear
         // enough to belong to a window. The size warning comes before the one about the window.
         return Template(200, 300).set_alpha({20, 30, 160, 240}, 16).save(in(d, "a16.png"));
       },
       200,
       300,
       true,
       std::nullopt,
       {size_warning(200, 300), NO_WINDOW}},
      {"one pixel of alpha 254",
       [](const QString& d) {
         // A single pixel just below 255 is enough for has_alpha, and it suppresses the warning
         // about a missing transparent area.
         return Template().set_alpha({540, 960, 1, 1}, 254).save(in(d, "a254.png"));
       },
       1080,
       1920,
       true,
       std::nullopt,
       {NO_WINDOW}},
      {"window 7 pixels wide",
       [](const QString& d) {
         // Columns 537 to 543 include the centre, so the area is reached; it is turned down for
         // its width alone, one short of the minimum of 8.
         return Template().transparent({537, 340, 7, 1240}).save(in(d, "narrow.png"));
       },
       1080,
       1920,
       true,
       std::nullopt,
       {NO_WINDOW}},
      {"window 8 pixels wide",
       [](const QString& d) {
         return Template().transparent({537, 340, 8, 1240}).save(in(d, "eight.png"));
       },
       1080,
       1920,
       true,
       Rect{537, 340, 8, 1240},
       {}},
      {"speck at the centre, big window at 42 %",
       [](const QString& d) {
         // The 4×4 speck holds the centre pixel and is too small to be a window. The expected
         // answer is no window, although row 806 lies in a large transparent area: a seed that
         // lands on transparency settles the search.
         return Template()
             .transparent(STANDARD_WINDOW)
             .opaque({400, 880, 280, 160})
             .transparent({538, 958, 4, 4})
             .save(in(d, "speck.png"));
       },
       1080,
       1920,
       true,
       std::nullopt,
       {NO_WINDOW}},
      {"image smaller than 8x8",
       [](const QString& d) {
         return Template(7, 7).transparent({0, 0, 7, 7}).save(in(d, "tiny.png"));
       },
       7,
       7,
       true,
       std::nullopt,
       {size_warning(7, 7), NO_WINDOW}},
      {"palette PNG with a transparent index",
       [](const QString& d) {
         QImage image(200, 300, QImage::Format_Indexed8);
         // Index 0 is opaque and index 1 has alpha 0, so the transparency sits in the colour table
         // and not in the pixels.
         image.setColorTable({qRgb(250, 250, 250), qRgba(0, 0, 0, 0)});
         image.fill(0);
         for (int y = 30; y < 270; ++y) {
           // Columns 20 to 179 on rows 30 to 269 take the transparent index, which gives the
           // 160×240 window expected below.
           std::fill_n(image.scanLine(y) + 20, 160, uchar(1));
         }
         const QString path = in(d, "palette.png");
         EXPECT_TRUE(image.save(path));
         return path;
       },
       200,
       300,
       true,
       Rect{20, 30, 160, 240},
       {size_warning(200, 300)}},
      {"lossless WebP with a window",
       [](const QString& d) {
         const QString path = in(d, "window.webp");
         // The writer picks the WebP format from the file's suffix.
         QImageWriter writer(path);
         writer.setQuality(100);  // lossless
         EXPECT_TRUE(writer.write(Template().transparent(STANDARD_WINDOW).image()));
         return path;
       },
       1080,
       1920,
       true,
       rect(STANDARD_WINDOW),
       {}},
  };

  // All cases share one folder, so each needs a file name of its own.
  QTemporaryDir dir;
  for (const AnalyzeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = c.write(dir.path());
    const TemplateInfo info = analyze(path);
    EXPECT_EQ(info.path, path);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.has_alpha, c.has_alpha);
    EXPECT_EQ(info.window, c.window);
    EXPECT_EQ(info.warnings, c.warnings);
  }
}

TEST(Analyze, UndecodableFileRaisesAndNamesIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("moldura.png"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not an image at all");
  file.close();
  // Caught by hand rather than with EXPECT_THROW, because the message has to be looked at too.
  try {
    analyze(path);
    FAIL() << "no error";
  } catch (const imaging::ImageDecodeError& error) {
    EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("moldura.png")));
  }
}

// Draws an alpha mask from text: a dot is transparent, any other character opaque. There must be
// at least one row, and none longer than the first, which sets the width.
QImage mask_from(const QStringList& rows) {
  QImage alpha(rows.first().size(), rows.size(), QImage::Format_Alpha8);
  for (int y = 0; y < rows.size(); ++y) {
    for (int x = 0; x < rows[y].size(); ++x) {
      alpha.scanLine(y)[x] = rows[y][x] == QLatin1Char('.') ? 0 : 255;
    }
  }
  return alpha;
}

TEST(DetectWindow, FillFollowsEveryTurnButNoDiagonalContact) {
  // A comb of transparent teeth joined at the bottom, reached from the middle tooth at the
  // centre seed; the region on the right touches it only diagonally. Cells are 8 x 8 pixels so
  // that the window is large enough.
  const QStringList cells = {
      u"#.#.#.#.###"_s,  //
      u"#.#.#.#.###"_s,  //
      u"#.#.#.#.###"_s,  //
      u"#.......###"_s,  //
      u"########.##"_s,  //
      u"########.##"_s,
  };
  QStringList rows;
  for (const QString& line : cells) {
    QString scaled;
    for (const QChar cell : line) {
      scaled += QString(8, cell);
    }
    for (int i = 0; i < 8; ++i) {
      rows << scaled;
    }
  }
  // The centre seed (44, 24) lies in the middle tooth's column 5 cell (40..47), row 3 (24..31).
  EXPECT_EQ(detect_window(mask_from(rows)), (Rect{8, 0, 56, 32}));
}

TEST(DetectWindow, TakesTheAlphaOfColourImages) {
  QImage image(40, 40, QImage::Format_ARGB32);
  // Every pixel is white, so only the alpha can tell the window from the rest.
  image.fill(qRgba(255, 255, 255, 255));
  for (int y = 5; y < 35; ++y) {
    for (int x = 10; x < 30; ++x) {
      image.setPixel(x, y, qRgba(255, 255, 255, 3));
    }
  }
  EXPECT_EQ(detect_window(image), (Rect{10, 5, 20, 30}));
  EXPECT_EQ(detect_window(QImage()), std::nullopt);
}

// The right and bottom edges of a BoundingBox are exclusive: 10 to 18 is 8 pixels, just enough,
// while 20 to 27 is 7 and fails however wide the box is.
TEST(BboxToRect, AppliesTheMinimumSize) {
  EXPECT_EQ(_bbox_to_rect(std::nullopt), std::nullopt);
  EXPECT_EQ(_bbox_to_rect(BoundingBox{0, 0, 7, 100}), std::nullopt);
  EXPECT_EQ(_bbox_to_rect(BoundingBox{10, 20, 110, 27}), std::nullopt);
  EXPECT_EQ(_bbox_to_rect(BoundingBox{10, 20, 18, 28}), (Rect{10, 20, 8, 8}));
  EXPECT_EQ(_bbox_to_rect(BoundingBox{90, 340, 990, 1580}), (Rect{90, 340, 900, 1240}));
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((Rect{1, 2, 3, 4}.as_tuple()), std::make_tuple(1, 2, 3, 4));
}

}  // namespace
}  // namespace cadrilumen
