// The window's keyboard shortcuts: each runs what a visible control does and is named in that
// control's tooltip; a text entry with the focus keeps the keys it uses itself.
#pragma once

#include <QKeyCombination>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace cadrilumen::ui {

class MainWindow;

struct Shortcut {
  QList<QKeySequence> keys;
  // How the tooltip names the keys ("Ctrl+Enter").
  QString shown;
  // The control whose tooltip names the keys: its own tooltip, or else `what`, followed by
  // " (<shown>)". Null for none.
  QWidget* control = nullptr;
  QString what;
  std::function<void()> run;
};

// Makes each of `shortcuts` work while `window` is the active window (not while one of its
// dialogs is), except where entry_takes_key says the focused widget takes the keys. Anything
// `run` throws is swallowed.
void install_shortcuts(QWidget* window, const std::vector<Shortcut>& shortcuts);

// True when `focus` is a text entry that does something with `key` itself: Enter and Return,
// with any modifier, commit a line entry or a spin box and break a line in a text box.
bool entry_takes_key(const QWidget* focus, QKeyCombination key);

// The main window's shortcuts: Ctrl+O "Carregar pasta", Ctrl+Shift+O "Escolher arquivos",
// Ctrl+Enter "Iniciar Renderização", Ctrl+P "Pausar"/"Retomar", Ctrl+1…5 the sections in
// navigation order, F1 the guided tour.
void install_window_shortcuts(MainWindow& window);

}  // namespace cadrilumen::ui
