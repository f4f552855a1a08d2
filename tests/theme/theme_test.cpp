#include "theme/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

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
