/*
 * Checks that the generated style sheet has no '@' marker left and carries the expected literal
 * values, and that applying the theme puts that sheet and the dark window colour on the running
 * application.
 */
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

using namespace cadrilumen;

TEST(ThemeTest, StyleSheetComesFromTheCompiledInTemplateWithEveryTokenFilled) {
  const QString sheet = theme::style_sheet();
  ASSERT_FALSE(sheet.isEmpty()) << "the style template resource is not linked in";
  EXPECT_FALSE(sheet.contains(QLatin1Char('@'))) << sheet.toStdString();
  EXPECT_TRUE(sheet.contains(QStringLiteral("background-color: #0F0F12;")));
  EXPECT_TRUE(sheet.contains(QStringLiteral("border-left: 3px solid #00F0FF;")));
  EXPECT_TRUE(sheet.contains(QStringLiteral("border-radius: 12px;")));
  EXPECT_TRUE(sheet.contains(QStringLiteral("font-size: 13pt;")));
  EXPECT_TRUE(sheet.contains(QStringLiteral("font-family: \"Segoe UI\";")));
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
