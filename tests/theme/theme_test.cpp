#include "theme/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace cadrilumen;

TEST(ThemeTest, StyleSheetComesFromTheCompiledInTemplateWithEveryTokenFilled) {
  const QString sheet = theme::style_sheet();
  ASSERT_FALSE(sheet.isEmpty()) << "the style template resource is not linked in";
  EXPECT_FALSE(sheet.contains(QLatin1Char('@'))) << sheet.toStdString();
  EXPECT_TRUE(sheet.contains(QStringLiteral("background-color: #0F0F12;")));
  EXPECT_TRUE(sheet.contains(QStringLiteral("border-left: 3px solid #00F0FF;")));
  EXPECT_TRUE(sheet.contains(QStringLiteral("border-radius: 12px;")));
  EXPECT_TRUE(sheet.contains(QStringLiteral("font-size: 13pt;")));
  EXPECT_TRUE(sheet.contains(QStringLiteral("font-family: \"%1\";").arg(theme::ui_family())));
}

TEST(ThemeTest, ApplyGivesTheDarkPaletteAndSheet) {
  // The cast gives null unless the program was built with a QApplication; the assertion stops
  // before the dereference.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  theme::apply(*app);
  EXPECT_EQ(app->styleSheet(), theme::style_sheet());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(theme::BG));
}

// The roles the style sheet matches on are exactly the typed roles: a rule for an unlisted
// role, or a role no rule styles, is a typo on one side.
TEST(ThemeTest, TheSheetsRolesAreTheTypedRoles) {
  const QString sheet = theme::style_sheet();
  QSet<QString> in_sheet;
  const QRegularExpression role_rule(QStringLiteral("\\[role=\"([a-z]+)\"\\]"));
  for (auto it = role_rule.globalMatch(sheet); it.hasNext();) {
    in_sheet.insert(it.next().captured(1));
  }
  QSet<QString> typed;
  for (const theme::Role role : theme::ROLES) {
    typed.insert(QString(theme::role_name(role)));
  }
  EXPECT_EQ(in_sheet, typed);
}

// The numbers in fields are drawn in a family the machine has: a sheet naming a missing one
// (Consolas, wherever Windows' own fonts are absent, as under Wine) can draw no digits at all.
TEST(ThemeTest, MonospaceFieldsAreStyledInAnInstalledOneWidthFamily) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  theme::apply(*app);
  QLineEdit field(QStringLiteral("23"));
  theme::set_role(&field, theme::Role::Mono);
  field.ensurePolished();
  const QString family = field.font().family();
  EXPECT_EQ(family, theme::mono_family());
  // Where the platform lists fonts at all: the offscreen one on Windows has none of its own.
  const QString drawn = QFontInfo(field.font()).family();
  EXPECT_TRUE(QFontDatabase::families().isEmpty() || QFontDatabase::hasFamily(drawn))
      << family.toStdString() << " → " << drawn.toStdString();
  if (QFontDatabase::hasFamily(QString(theme::FONT_MONO))) {
    EXPECT_EQ(family, QString(theme::FONT_MONO));
  }
  const QFontMetricsF metrics(field.font());
  EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('1')),
            metrics.horizontalAdvance(QLatin1Char('8')));
  EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')),
            metrics.horizontalAdvance(QLatin1Char('W')));
}

// The window's text is drawn in the family the sheet names, one the machine has: a sheet naming
// a missing one (Segoe UI, wherever Windows' own fonts are absent, as under Wine) is drawn in
// whatever the platform maps it to, a serif face there.
TEST(ThemeTest, TheWindowsTextIsStyledInAnInstalledFamily) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  theme::apply(*app);
  QLabel label(QStringLiteral("Vídeos"));
  label.ensurePolished();
  EXPECT_EQ(label.font().family(), theme::ui_family());
  if (QFontDatabase::hasFamily(QString(theme::FONT))) {
    EXPECT_EQ(theme::ui_family(), QString(theme::FONT));
  }
  // Where the platform lists fonts at all: the offscreen one on Windows has none of its own.
  const QString drawn = QFontInfo(label.font()).family();
  EXPECT_TRUE(QFontDatabase::families().isEmpty() || QFontDatabase::hasFamily(drawn))
      << theme::ui_family().toStdString() << " → " << drawn.toStdString();
  // Of the DejaVu families Linux and Wine share, a serif one is never the window's.
  EXPECT_FALSE(drawn.startsWith(QLatin1String("DejaVu Serif")) ||
               drawn == QLatin1String("DejaVu Math TeX Gyre"))
      << drawn.toStdString();
}

// A widget already on screen takes its role's look at once, without waiting for a restyle.
TEST(ThemeTest, SetRoleRestylesAShownWidget) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  theme::apply(*app);
  QLabel label(QStringLiteral("Título"));
  label.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
  ASSERT_NE(label.font().pointSize(), theme::SIZE_TITLE);
  theme::set_role(&label, theme::Role::Title);
  EXPECT_TRUE(theme::has_role(&label, theme::Role::Title));
  EXPECT_FALSE(theme::has_role(&label, theme::Role::Heading));
  EXPECT_EQ(label.font().pointSize(), theme::SIZE_TITLE);
  EXPECT_TRUE(label.font().bold());
}

// WCAG's relative luminance of an sRGB colour.
double luminance(const QColor& colour) {
  auto linear = [](double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
         0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
  const double first = luminance(a);
  const double second = luminance(b);
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// Small text (hints at 11 px) stays readable on every background it is drawn on.
TEST(ThemeTest, TextColoursReachTheSmallTextContrastOnEveryBackground) {
  for (const QLatin1String background : {theme::BG, theme::SURFACE, theme::SURFACE_2,
                                         theme::SURFACE_3, theme::SIDEBAR, theme::SIDEBAR_ACTIVE}) {
    for (const QLatin1String text : {theme::TEXT, theme::TEXT_2, theme::TEXT_3}) {
      EXPECT_GE(contrast(QColor(text), QColor(background)), 4.5)
          << text.data() << " on " << background.data();
    }
  }
}
