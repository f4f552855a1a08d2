// The "Preset" card at the top of the videos section: a menu of the stored presets, "Salvar
// como…" and "Excluir". It reads and writes the presets file itself; the window lays a chosen
// preset over the settings (presetChosen) and hands over the record to save (saveRequested,
// then _save_preset).
#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class QPushButton;

namespace cadrilumen {
struct AppSettings;
}  // namespace cadrilumen

namespace cadrilumen::ui {

inline const QString NO_PRESET = QStringLiteral("— nenhum preset —");

class PresetsCard : public QWidget {
  Q_OBJECT

 public:
  // Builds the card with NO_PRESET alone in the menu and "Excluir" disabled.
  explicit PresetsCard(QWidget* parent);

  // The menu refilled with NO_PRESET and the stored names, showing `select` when it is one of
  // them (NO_PRESET otherwise); "Excluir" enabled exactly when a preset is shown. Never emits.
  void _refresh_presets(const QString& select = {});
  // Asks for a name and stores `current` under it: a reserved name is refused, an existing one
  // replaced only after a question. Emits logged once saved.
  void _save_preset(const AppSettings& current);

 signals:
  // The user picked preset `name` in the menu (never NO_PRESET).
  void presetChosen(const QString& name);
  // "Salvar como…": the window saves its record and calls _save_preset with it.
  void saveRequested();
  // A line for the console at `level`.
  void logged(const QString& text, const QString& level);

 private:
  // The menu's choice: NO_PRESET disables "Excluir"; a name enables it and is reported.
  void _on_menu_choice(const QString& name);
  // "Excluir": removes the shown preset after a question.
  void _delete_preset();

  QComboBox* preset_menu_ = nullptr;  // NO_PRESET, then the names
  QPushButton* btn_del_preset_ = nullptr;
};

}  // namespace cadrilumen::ui
