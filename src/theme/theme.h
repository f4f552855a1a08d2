// Visual tokens: the one set of colours, fonts, sizes, radii and spacings every window and
// widget takes its look from, and the dark style sheet built from them.
#pragma once

#include <QLatin1String>
#include <QString>

class QApplication;
class QWidget;

namespace cadrilumen::theme {

// Colours, "#RRGGBB".
inline constexpr QLatin1String BG("#0F0F12");
inline constexpr QLatin1String SURFACE("#18181B");
inline constexpr QLatin1String SURFACE_2("#1C1C24");
inline constexpr QLatin1String SURFACE_3("#232330");
inline constexpr QLatin1String ACCENT("#0066FF");
inline constexpr QLatin1String ACCENT_2("#00F0FF");
inline constexpr QLatin1String SUCCESS("#00FF66");
inline constexpr QLatin1String DANGER("#EF4444");
inline constexpr QLatin1String WARN("#F59E0B");
inline constexpr QLatin1String TEXT("#FAFAFA");
inline constexpr QLatin1String TEXT_2("#A1A1AA");
// Hints and quiet labels: at least 4.5:1 against every background, for 11 px text.
inline constexpr QLatin1String TEXT_3("#8A8A93");
inline constexpr QLatin1String SIDEBAR("#141419");
inline constexpr QLatin1String SIDEBAR_ACTIVE("#1E1E28");
inline constexpr QLatin1String SIDEBAR_MARK = ACCENT_2;
inline constexpr QLatin1String BORDER("#27272E");
inline constexpr QLatin1String BORDER_2("#33333D");

// Font families.
inline constexpr QLatin1String FONT("Segoe UI");
inline constexpr QLatin1String FONT_MONO("Consolas");

// Font sizes in points.
inline constexpr int SIZE_TITLE = 20;
inline constexpr int SIZE_HEADING = 14;
inline constexpr int SIZE_BODY = 13;
inline constexpr int SIZE_SMALL = 12;
inline constexpr int SIZE_TINY = 11;

// Corner radii and spacings in pixels.
inline constexpr int RADIUS = 12;
inline constexpr int RADIUS_SM = 8;
inline constexpr int PAD = 14;
inline constexpr int GAP = 10;

// The compiled-in template of the style sheet; its @TOKEN@ placeholders name the tokens above.
inline constexpr QLatin1String STYLE_RESOURCE(":/cadrilumen/theme/dark.qss");

// The family of the window's text: FONT where it is installed, else the platform's UI family
// when that is a sans serif face, else the first installed sans serif family.
QString ui_family();

// The family of numbers in fields, console lines and paths: FONT_MONO where it is installed,
// else the platform's monospace family, else the first installed family of one width.
QString mono_family();

// The dark style sheet with every placeholder replaced by its token (FONT by ui_family(),
// FONT_MONO by mono_family()); empty when the template resource is missing from the build.
QString style_sheet();

// The kinds of widget the style sheet styles apart, each matched there as [role="<name>"].
enum class Role {
  Title,
  Heading,
  Secondary,
  Hint,
  Mono,
  Nav,
  Expand,
  Dismiss,
  Action,
  Soft,
  Pick,
  Link,
  Strong,
  Separator,
  Segment,
  Row,
  Option,
};

// Every role, in declaration order.
inline constexpr Role ROLES[] = {
    Role::Title,  Role::Heading,   Role::Secondary, Role::Hint, Role::Mono,   Role::Nav,
    Role::Expand, Role::Dismiss,   Role::Action,    Role::Soft, Role::Pick,   Role::Link,
    Role::Strong, Role::Separator, Role::Segment,   Role::Row,  Role::Option,
};

// The role's name in the style sheet.
QLatin1String role_name(Role role);

// Gives the widget the role and applies its rules at once, also to a widget already shown.
void set_role(QWidget* widget, Role role);

// Whether the widget was given the role.
bool has_role(const QWidget* widget, Role role);

// Re-applies the style sheet after a property its rules match on has changed.
void repolish(QWidget* widget);

// Gives the application the Fusion style, a dark palette and the style sheet.
void apply(QApplication& app);

}  // namespace cadrilumen::theme
