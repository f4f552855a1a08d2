/*
 * Builds the navigation column and keeps one section active. Mouse clicks and the accessible press
 * action both end in select(), which updates the active id and the rows' checked state before
 * emitting sectionSelected, so a listener already sees the new state. An accessibility factory
 * presents the rows to assistive tools as page tabs.
 */
#include "ui/widgets/sidebar.h"

#include "theme/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <utility>

namespace cadrilumen::ui {

namespace {

// A navigation row as assistive tools see it: a tab of the window's sections, selected while
// its section is the active one, chosen with the press action.
class NavRowAccessible : public QAccessibleWidget {
 public:
  explicit NavRowAccessible(QPushButton* row) : QAccessibleWidget(row, QAccessible::PageTab) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.selectable = true;
    state.checked = row()->isChecked();
    state.selected = row()->isChecked();
    return state;
  }

  // Press comes first, ahead of the actions the base class offers.
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action == pressAction()) {
      // A press on a disabled row is swallowed here; on an enabled one click() takes the same path
      // as the mouse.
      if (row()->isEnabled()) {
        row()->click();
      }
      return;
    }
    QAccessibleWidget::doAction(action);
  }

 private:
  // The cast holds because the constructor accepts only a QPushButton.
  QPushButton* row() const { return static_cast<QPushButton*>(widget()); }
};

// Qt asks this for objects of other kinds too; null leaves them to other factories or Qt's own
// interfaces. A row qualifies only once it has both the Nav role and a Sidebar as parent.
QAccessibleInterface* nav_row_accessible(const QString& /*class_name*/, QObject* object) {
  auto* row = qobject_cast<QPushButton*>(object);
  if (row != nullptr && theme::has_role(row, theme::Role::Nav) &&
      qobject_cast<Sidebar*>(row->parentWidget()) != nullptr) {
    return new NavRowAccessible(row);
  }
  return nullptr;
}

}  // namespace

Sidebar::Sidebar(QWidget* parent, std::vector<SidebarSection> sections) : QFrame(parent) {
  setObjectName(QStringLiteral("sidebar"));
  // A static initialiser runs once per process, so further sidebars don't install the factory
  // again.
  static const bool accessible_installed = [] {
    QAccessible::installFactory(nav_row_accessible);
    return true;
  }();
  (void)accessible_installed;
  setFixedWidth(WIDTH);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* brand = new QVBoxLayout;
  brand->setContentsMargins(18, 18, 18, 20);
  brand->setSpacing(1);
  auto* name = new QLabel(QStringLiteral("CadriLumen"), this);
  name->setObjectName(QStringLiteral("brand"));
  auto* sub = new QLabel(QStringLiteral("E D I T O R"), this);
  sub->setObjectName(QStringLiteral("brand_sub"));
  // The spaced-out letters could be read one by one; this gives screen readers the whole word.
  sub->setAccessibleName(QStringLiteral("Editor"));
  brand->addWidget(name);
  brand->addWidget(sub);
  layout->addLayout(brand);

  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  for (SidebarSection& section : sections) {
    // Marked as a navigation row before it has a parent or a text: the first change a screen
    // reader hears of makes its accessible interface, which must already be the tab.
    auto* row = new QPushButton;
    theme::set_role(row, theme::Role::Nav);
    row->setParent(this);
    // Both values go in with a single arg call, so a "%1" inside an icon or label stays literal.
    row->setText(QStringLiteral("  %1   %2").arg(section.icon, section.label));
    row->setObjectName(QStringLiteral("nav_") + section.id);
    row->setCheckable(true);
    row->setFixedHeight(ROW_HEIGHT);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->setCursor(Qt::PointingHandCursor);
    row->setAccessibleName(section.label);
    group_->addButton(row);
    layout->addWidget(row);
    // The lambda copies the id, so it must be made before section.id is moved into items_ below.
    connect(row, &QPushButton::clicked, this, [this, id = section.id] {
      try {
        select(id);
      } catch (...) {
        // The listener's failure stays with it; the row is active all the same.
      }
    });
    items_.push_back({std::move(section.id), row});
  }
  layout->addStretch(1);

  footer_ = new QFrame(this);
  footer_->setObjectName(QStringLiteral("sidebar_footer"));
  auto* footer_layout = new QVBoxLayout(footer_);
  footer_layout->setContentsMargins(0, 0, 0, 0);
  footer_layout->setSpacing(6);
  // The 14 px margin belongs to this wrapper, which leaves the footer frame's own layout without
  // any.
  auto* foot = new QVBoxLayout;
  foot->setContentsMargins(14, 14, 14, 14);
  foot->addWidget(footer_);
  layout->addLayout(foot);
}

// If two sections share an id, the first one's row is returned.
QPushButton* Sidebar::row(const QString& id) const {
  for (const Item& item : items_) {
    if (item.id == id) {
      return item.row;
    }
  }
  return nullptr;
}

void Sidebar::select(const QString& id) {
  QPushButton* chosen = row(id);
  if (chosen == nullptr) {
    return;
  }
  if (active_ != id) {
    active_ = id;
    for (const Item& item : items_) {
      // Keeps setChecked from sending toggled signals, leaving sectionSelected as the one report
      // of the change.
      const QSignalBlocker quiet(item.row);
      item.row->setChecked(item.row == chosen);
    }
  }
  emit sectionSelected(id);
}

}  // namespace cadrilumen::ui
