// Message boxes of the window, and Qt's own texts in Brazilian Portuguese. Qt's translation
// (qtbase_pt_BR.qm) turns its buttons, file dialogs, context menus and shortcuts Portuguese;
// when it is missing, the boxes here still name their buttons in Portuguese.
#pragma once

#include <QString>

class QCoreApplication;
class QMessageBox;
class QWidget;

namespace cadrilumen::ui {

// Folders searched for Qt's translation, in order: `translations` beside the program, then
// Qt's own translations folder.
QStringList translation_dirs();
// Installs qtbase_pt_BR.qm from the first folder holding it into `app`; false when none does.
bool install_qt_translations(QCoreApplication& app);
// True when Qt's standard texts come out in Portuguese (a translation is installed).
bool qt_speaks_portuguese();
// Gives the standard buttons of `box` their Portuguese texts when Qt's translation is missing;
// nothing otherwise.
void portuguese_buttons(QMessageBox& box);

// Modal boxes; each returns when the user answered.
// `text` with a break opportunity (a zero-width space) after every 24 characters that have no
// space between them, so that a long path or address wraps inside a box instead of widening it.
QString breakable(const QString& text);

// Message boxes. A text of more than a screenful (a list of names or paths) shows its first
// lines and the whole text under the box's details, so the box and its buttons fit the screen.
void info_box(QWidget* parent, const QString& title, const QString& text);
void warning_box(QWidget* parent, const QString& title, const QString& text);
void error_box(QWidget* parent, const QString& title, const QString& text);
// Yes/no question; closing the box counts as no.
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text);
// Yes/no/cancel question; closing the box counts as cancel.
enum class Answer { Yes, No, Cancel };
Answer ask_yes_no_cancel(QWidget* parent, const QString& title, const QString& text);

}  // namespace cadrilumen::ui
