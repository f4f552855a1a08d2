#include "ui/widgets/basics.h"

#include <QFontDatabase>

namespace cadrilumen::ui {

namespace {

// The token family when installed, else the platform's font of the same kind.
QFont family_font(const QString& family, QFontDatabase::SystemFont fallback, int points,
                  bool bold) {
  QFont chosen =
      QFontDatabase::hasFamily(family) ? QFont(family) : QFontDatabase::systemFont(fallback);
  chosen.setPointSize(points);
  chosen.setBold(bold);
  return chosen;
}

}  // namespace

QFont font(int points, bool bold) {
  return family_font(theme::FONT, QFontDatabase::GeneralFont, points, bold);
}

QFont mono(int points, bool bold) {
  return family_font(theme::FONT_MONO, QFontDatabase::FixedFont, points, bold);
}

}  // namespace cadrilumen::ui
