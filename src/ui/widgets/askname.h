// A small modal dialog asking for one line of text, with a suggestion already filled in and
// selected, so Enter accepts it and typing replaces it. Names a run's sub-folder and presets.
#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace cadrilumen::ui {

class AskName : public QDialog {
  Q_OBJECT

 public:
  // `master` is the window the dialog is placed over (null: wherever the window manager puts
  // it); `title` the window title, `message` the text above the entry, `initial` the suggestion.
  AskName(QWidget* master, const QString& title, const QString& message,
          const QString& initial = {}, const QString& ok_text = QStringLiteral("Confirmar"));

  // Shows the dialog and returns once it is closed, the UI still processing events (timers,
  // the window's event pump, redraws) meanwhile; input goes to the dialog only. The confirmed
  // text trimmed (possibly empty), or absent after Escape, "Cancelar" or the close button.
  std::optional<QString> get_input();

  // The text entry, for tests.
  QLineEdit* entry() const { return entry_; }

  // Confirm with the entry's trimmed text, or cancel; both close the dialog.
  void accept() override;
  void reject() override;

 private:
  void _place();

  QWidget* master_ = nullptr;
  std::optional<QString> result_;
  QLabel* message_ = nullptr;
  QLineEdit* entry_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace cadrilumen::ui
