/*
 * Binds key sequences to what visible controls do, while a focused entry keeps Enter for itself.
 * install_window_shortcuts collects the list from the videos section, the shell's buttons and the
 * navigation table. install_shortcuts then makes a QShortcut of each item, extends its control's
 * tooltip and puts one key filter on the application. Both the shortcuts and the filter are
 * children of the window and go with it.
 */
#include "ui/shortcuts.h"

#include "ui/main_window.h"
#include "ui/navigation.h"
#include "ui/sections/config_section.h"
#include "ui/sections/videos_section.h"
#include "ui/widgets/sidebar.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>

namespace cadrilumen::ui {

namespace {

bool is_text_entry(const QWidget* widget) {
  if (qobject_cast<const QLineEdit*>(widget) != nullptr ||
      qobject_cast<const QAbstractSpinBox*>(widget) != nullptr) {
    return true;
  }
  // A combo box counts only when it can be typed in, so Enter stays free on a plain list.
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
    return combo->isEditable();
  }
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
    return !text->isReadOnly();
  }
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
    return !plain->isReadOnly();
  }
  return false;
}

// Hands the keys a focused entry uses to the entry: a shortcut override accepted by the
// focused widget makes Qt deliver the key to it instead of running the shortcut.
class EntryKeys : public QObject {
 public:
  explicit EntryKeys(QWidget* window) : QObject(window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // An application filter sees events for objects that aren't widgets too, so the type is
    // checked before the cast below.
    if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType()) {
      return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != window_) {
      return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (entry_takes_key(widget, key->keyCombination())) {
      event->accept();
    }
    // Accepting the event is enough to claim the key; returning false still lets the widget
    // process it.
    return false;
  }

 private:
  QWidget* window_;
};

}  // namespace

bool entry_takes_key(const QWidget* focus, QKeyCombination key) {
  if (focus == nullptr || !is_text_entry(focus)) {
    return false;
  }
  // key() drops the modifiers: Ctrl+Return in a line edit stays with the entry, while Ctrl+P there
  // still runs its shortcut.
  return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

void install_shortcuts(QWidget* window, const std::vector<Shortcut>& shortcuts) {
  for (const Shortcut& shortcut : shortcuts) {
    auto* keys = new QShortcut(window);
    keys->setKeys(shortcut.keys);
    keys->setContext(Qt::WindowShortcut);
    // The action is copied into the lambda, so the list may be destroyed once this function
    // returns.
    QObject::connect(keys, &QShortcut::activated, window, [run = shortcut.run] {
      try {
        run();
      } catch (...) {
        // A shortcut that fails does what a click that fails does: nothing more.
      }
    });
    if (shortcut.control != nullptr) {
      const QString tip = shortcut.control->toolTip();
      // With an empty tooltip, "Pausar ou retomar" and "Ctrl+P" give "Pausar ou retomar (Ctrl+P)".
      // The keys are appended to the current text, so install once per control.
      shortcut.control->setToolTip(
          QStringLiteral("%1 (%2)").arg(tip.isEmpty() ? shortcut.what : tip, shortcut.shown));
    }
  }
  QCoreApplication::instance()->installEventFilter(new EntryKeys(window));
}

void install_window_shortcuts(MainWindow& window) {
  // Going through click() means a disabled button ignores its shortcut as it ignores the mouse.
  const auto click = [](QPushButton* button) { return [button] { button->click(); }; };
  std::vector<Shortcut> shortcuts = window.videos_->shortcuts();
  // Return and the keypad's Enter are different keys, and the latter can arrive with the keypad
  // modifier, hence three sequences for one action.
  const std::vector<Shortcut> window_keys = {
      {{QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
        QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Enter)},
       QStringLiteral("Ctrl+Enter"),
       window.shell_.btn_start,
       QStringLiteral("Iniciar Renderização"),
       click(window.shell_.btn_start)},
      {{QKeySequence(Qt::CTRL | Qt::Key_P)},
       QStringLiteral("Ctrl+P"),
       window.shell_.btn_pause,
       QStringLiteral("Pausar ou retomar"),
       click(window.shell_.btn_pause)},
      {{QKeySequence(Qt::Key_F1)},
       QStringLiteral("F1"),
       window.config_->tour_button(),
       QStringLiteral("O tutorial guiado"),
       [&window] { window.rever_tour(); }},
  };
  shortcuts.insert(shortcuts.end(), window_keys.begin(), window_keys.end());
  const Qt::Key digits[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5,
                            Qt::Key_6, Qt::Key_7, Qt::Key_8, Qt::Key_9};
  Sidebar* sidebar = window.shell_.sidebar;
  // Index 0 becomes Ctrl+1; sections past the ninth would get no shortcut.
  for (std::size_t i = 0; i < SECOES.size() && i < std::size(digits); ++i) {
    const QString id = SECOES[i].id;
    shortcuts.push_back({{QKeySequence(Qt::CTRL | digits[i])},
                         QStringLiteral("Ctrl+%1").arg(i + 1),
                         sidebar->row(id),
                         SECOES[i].rotulo,
                         [sidebar, id] { sidebar->select(id); }});
  }
  install_shortcuts(&window, shortcuts);
}

}  // namespace cadrilumen::ui
