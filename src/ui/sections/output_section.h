// The main window's "Saída" section: where the videos are written, their quality and encoding
// speed, whether each run gets its own sub-folder and whether videos already there are skipped.
// The window reads and writes it through load and store, asks it for the run's choices, and hears
// of every change the user makes through outputChanged.
#pragma once

#include "ui/sections/remembered_section.h"

#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace cadrilumen {
struct AppSettings;
}  // namespace cadrilumen

namespace cadrilumen::ui {

class PathRow;
class SliderField;

class OutputSection : public QWidget, public RememberedSection {
  Q_OBJECT

 public:
  // Builds the card with the defaults: no folder, CRF 23, "fast", both options ticked.
  explicit OutputSection(QWidget* parent);

  // Writes the remembered output folder, CRF, speed and the two options into the controls.
  // Never emits outputChanged.
  void load(const AppSettings& settings) override;
  // Writes the controls' output fields into `settings`; the others stay.
  void store(AppSettings& settings) const override;

  // The typed output folder without surrounding white space; empty when none is given.
  QString output_folder() const;
  // "Criar uma pasta para cada edição" and "Pular arquivos que já existem na saída".
  bool session_folder() const;
  bool skip_existing() const;
  // The folder of the latest run, which "Abrir pasta de saída" opens from then on; absent
  // before the first run.
  const std::optional<QString>& last_output() const { return last_output_; }
  void set_last_output(const QString& folder) { last_output_ = folder; }

 signals:
  // The user changed a control of the section.
  void outputChanged();

 private:
  // "Abrir pasta de saída": the latest run's folder, else the typed one, in the file manager;
  // a box when it does not exist or cannot be opened.
  void _open_output();
  void _on_skip_change();
  void _changed();

  bool syncing_ = false;
  std::optional<QString> last_output_;
  PathRow* out_row_ = nullptr;
  QPushButton* btn_open_output_ = nullptr;
  SliderField* sl_crf_ = nullptr;
  QComboBox* opt_preset_ = nullptr;
  QCheckBox* chk_session_ = nullptr;
  QCheckBox* chk_skip_ = nullptr;
};

}  // namespace cadrilumen::ui
