// The navigation bar on the window's left: the brand, one row per section and a footer frame
// at its foot. A click on a row, or select(), reports that section through sectionSelected.
#pragma once

#include <QFrame>
#include <QString>

#include <optional>
#include <vector>

class QButtonGroup;
class QPushButton;

namespace cadrilumen::ui {

// One navigation item: the id sectionSelected carries, a glyph and the visible label.
struct SidebarSection {
  QString id;
  QString icon;
  QString label;
};

class Sidebar : public QFrame {
  Q_OBJECT

 public:
  inline static constexpr int WIDTH = 208;
  inline static constexpr int ROW_HEIGHT = 44;

  // Rows in the order of `sections`; none is active until the first select().
  Sidebar(QWidget* parent, std::vector<SidebarSection> sections);

  // Makes `id` the active row and emits sectionSelected(id). An unknown id does nothing; the
  // active id restyles nothing but still emits.
  void select(const QString& id);
  // The empty frame pinned at the bottom of the bar; it holds a vertical layout, no margins.
  QFrame* footer() const { return footer_; }
  // The active id, absent before the first selection.
  std::optional<QString> active() const { return active_; }

  // The row of `id` (a checkable button, checked while active), or null for an unknown id.
  QPushButton* row(const QString& id) const;

 signals:
  void sectionSelected(const QString& id);

 private:
  struct Item {
    QString id;
    QPushButton* row = nullptr;
  };

  std::vector<Item> items_;
  std::optional<QString> active_;
  QButtonGroup* group_ = nullptr;
  QFrame* footer_ = nullptr;
};

}  // namespace cadrilumen::ui
