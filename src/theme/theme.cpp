#include "theme/theme.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPalette>
#include <QRawFont>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>
#include <QWidget>

#include <utility>

namespace cadrilumen::theme {
namespace {

QString template_text() {
  QFile file(STYLE_RESOURCE);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return QString::fromUtf8(file.readAll());
}

QPalette dark_palette() {
  QPalette palette;
  const std::pair<QPalette::ColorRole, QLatin1String> roles[] = {
      {QPalette::Window, BG},           {QPalette::WindowText, TEXT},
      {QPalette::Base, SURFACE_2},      {QPalette::AlternateBase, SURFACE},
      {QPalette::Text, TEXT},           {QPalette::PlaceholderText, TEXT_3},
      {QPalette::Button, SURFACE_3},    {QPalette::ButtonText, TEXT},
      {QPalette::Highlight, ACCENT},    {QPalette::HighlightedText, TEXT},
      {QPalette::ToolTipBase, SURFACE}, {QPalette::ToolTipText, TEXT},
      {QPalette::Link, ACCENT_2},       {QPalette::Mid, BORDER},
  };
  for (const auto& [role, colour] : roles) {
    palette.setColor(role, QColor(colour));
  }
  // The loop set each role for all colour groups, so the disabled shades must come after it or
  // they would be overwritten.
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(TEXT_3));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(TEXT_3));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(TEXT_3));
  return palette;
}

constexpr const char* ROLE_PROPERTY = "role";

}  // namespace

QLatin1String role_name(Role role) {
  switch (role) {
    case Role::Title:
      return QLatin1String("title");
    case Role::Heading:
      return QLatin1String("heading");
    case Role::Secondary:
      return QLatin1String("secondary");
    case Role::Hint:
      return QLatin1String("hint");
    case Role::Mono:
      return QLatin1String("mono");
    case Role::Nav:
      return QLatin1String("nav");
    case Role::Expand:
      return QLatin1String("expand");
    case Role::Dismiss:
      return QLatin1String("dismiss");
    case Role::Action:
      return QLatin1String("action");
    case Role::Soft:
      return QLatin1String("soft");
    case Role::Pick:
      return QLatin1String("pick");
    case Role::Link:
      return QLatin1String("link");
    case Role::Strong:
      return QLatin1String("strong");
    case Role::Separator:
      return QLatin1String("separator");
    case Role::Segment:
      return QLatin1String("segment");
    case Role::Row:
      return QLatin1String("row");
    case Role::Option:
      return QLatin1String("option");
  }
  return {};
}

void set_role(QWidget* widget, Role role) {
  widget->setProperty(ROLE_PROPERTY, QString(role_name(role)));
  repolish(widget);
}

bool has_role(const QWidget* widget, Role role) {
  return widget->property(ROLE_PROPERTY).toString() == role_name(role);
}

void repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

namespace {

// Whether the font's glyphs take one width, as columns of numbers need. Measured, since
// fontconfig gives some monospaced families (Noto Sans Mono) no spacing and Qt then reports them
// as proportional.
bool one_width(const QFont& font) {
  const QFontMetricsF metrics(font);
  return metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('W'));
}

// The token's monospace family when installed, else the platform's monospace family, else the
// first installed family whose glyphs really are one width.
// `preferred` when it passes `test`, else the first installed family that does (one the
// database names but cannot give is passed over), else `preferred` all the same.
template <typename Test>
QString first_family_passing(const QFont& preferred, Test test) {
  if (test(preferred)) {
    return preferred.family();
  }
  const QStringList families = QFontDatabase::families();
  for (const QString& family : families) {
    const QFont candidate(family);
    if (QFontInfo(candidate).family() == family && test(candidate)) {
      return family;
    }
  }
  return preferred.family();
}

QString find_mono_family() {
  const QFont preferred = QFontDatabase::hasFamily(theme::FONT_MONO)
                              ? QFont(theme::FONT_MONO)
                              : QFontDatabase::systemFont(QFontDatabase::FixedFont);
  return first_family_passing(preferred, one_width);
}

// Whether the font's face is a proportional sans serif, by the PANOSE numbers of its OS/2 table:
// Latin text, a sans serif style (normal, obtuse or perpendicular), not monospaced. A face
// without them counts as not.
bool sans_serif(const QFont& font) {
  const QByteArray os2 = QRawFont::fromFont(font).fontTable("OS/2");
  constexpr int PANOSE = 32;
  if (os2.size() < PANOSE + 10) {
    return false;
  }
  const auto panose = [&os2](int i) { return static_cast<unsigned char>(os2.at(PANOSE + i)); };
  const unsigned char serif_style = panose(1);
  return panose(0) == 2 && serif_style >= 11 && serif_style <= 13 && panose(3) != 9;
}

// The token's family when installed, else the platform's UI family when it is drawn in a sans
// serif face, else the first installed sans serif family: a missing family is drawn in whatever
// the platform maps it to, a serif face under Wine.
QString find_ui_family() {
  if (QFontDatabase::hasFamily(theme::FONT)) {
    return theme::FONT;
  }
  return first_family_passing(QFontDatabase::systemFont(QFontDatabase::GeneralFont), sans_serif);
}

}  // namespace

QString ui_family() {
  // Resolved once: the installed families do not change while the program runs.
  static const QString family = find_ui_family();
  return family;
}

QString mono_family() {
  // Resolved once: the installed families do not change while the program runs.
  static const QString family = find_mono_family();
  return family;
}

QString style_sheet() {
  QString sheet = template_text();
  const std::pair<const char*, QString> tokens[] = {
      {"BG", BG},
      {"SURFACE", SURFACE},
      {"SURFACE_2", SURFACE_2},
      {"SURFACE_3", SURFACE_3},
      {"ACCENT", ACCENT},
      {"ACCENT_2", ACCENT_2},
      {"SUCCESS", SUCCESS},
      {"DANGER", DANGER},
      {"WARN", WARN},
      {"TEXT", TEXT},
      {"TEXT_2", TEXT_2},
      {"TEXT_3", TEXT_3},
      {"SIDEBAR", SIDEBAR},
      {"SIDEBAR_ACTIVE", SIDEBAR_ACTIVE},
      {"SIDEBAR_MARK", SIDEBAR_MARK},
      {"BORDER", BORDER},
      {"BORDER_2", BORDER_2},
      // The installed families, not the tokens: a style sheet naming a family the machine lacks
      // draws in what the platform maps it to, a serif face for Segoe UI under Wine, and can
      // leave a field's digits undrawn (Consolas there).
      {"FONT", ui_family()},
      {"FONT_MONO", mono_family()},
      {"SIZE_TITLE", QString::number(SIZE_TITLE)},
      {"SIZE_HEADING", QString::number(SIZE_HEADING)},
      {"SIZE_BODY", QString::number(SIZE_BODY)},
      {"SIZE_SMALL", QString::number(SIZE_SMALL)},
      {"SIZE_TINY", QString::number(SIZE_TINY)},
      {"RADIUS", QString::number(RADIUS)},
      {"RADIUS_SM", QString::number(RADIUS_SM)},
      {"PAD", QString::number(PAD)},
      {"GAP", QString::number(GAP)},
  };
  for (const auto& [name, value] : tokens) {
    sheet.replace(QLatin1Char('@') + QLatin1String(name) + QLatin1Char('@'), value);
  }
  return sheet;
}

void apply(QApplication& app) {
  // Null when the style is not available; the current style then stays. The application takes
  // ownership of the new one.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
    app.setStyle(fusion);
  }
  app.setPalette(dark_palette());
  app.setStyleSheet(style_sheet());
}

}  // namespace cadrilumen::theme
