// The main window's remembered settings: every control written into the settings record and
// saved the moment it changes (_persist), and the record written back into the controls at
// start and when a preset is applied (_restore).
#include "media/library.h"
#include "run/run_plan.h"
#include "settings/presets.h"
#include "settings/settings.h"
#include "ui/main_window.h"
#include "ui/sections/frame_section.h"
#include "ui/sections/output_section.h"
#include "ui/sections/presets_card.h"
#include "ui/sections/remembered_section.h"
#include "ui/sections/videos_section.h"
#include "ui/widgets/console.h"
#include "ui/widgets/preview.h"

#include <QFileInfo>
#include <QScopedValueRollback>

#include <optional>

namespace cadrilumen::ui {

// The whole record goes to settings_writer_ at once.
void MainWindow::_persist() {
  if (syncing_) {
    return;
  }
  for (const RememberedSection* section : remembered_) {
    section->store(settings_);
  }
  settings_writer_.put(settings_);
}

// Writes settings_ into every control without running their handlers; with `folders` false
// (a preset) the output and input folders stay as they are. With folders the remembered input
// folder is listed again; ends by showing the remembered frame.
void MainWindow::_restore(bool folders) {
  const AppSettings s = settings_;
  {
    const QScopedValueRollback guard(syncing_, true);
    // A preset leaves the output and input folders as they are shown, typed text included.
    AppSettings shown = s;
    if (!folders) {
      AppSettings current;
      output_->store(current);
      videos_->store(current);
      shown.output_dir = current.output_dir;
      shown.input_dir = current.input_dir;
      shown.input_files = current.input_files;
    }
    for (RememberedSection* section : remembered_) {
      section->load(shown);
    }
    live_.live_preview = s.live_preview;
  }

  _persist();
  _sync_preview();
  frame_->_reopen(s);
}

// Lays the preset over the current settings and writes them into the controls (folders,
// tools, encoder, workers and the run options stay).
void MainWindow::_load_preset(const QString& name) {
  std::optional<AppSettings> merged = apply_preset(settings_, name);
  if (!merged) {
    shell_.console->write(QStringLiteral("preset '%1' não encontrado.").arg(name),
                          QStringLiteral("warn"));
    presets_->_refresh_presets();
    return;
  }
  settings_ = std::move(*merged);
  _restore(false);
  // A user's own frame was analysed by the restore already; a built-in one is drawn in the
  // background, and its last picture stands in until then.
  if (library::get(settings_.library_id) != nullptr &&
      QFileInfo(settings_.template_path).isFile()) {
    frame_->_on_template_change(false);
  }
  shell_.preview->set_rect(frame_->_current_rect());
  settings_.last_preset = name;
  _persist();
  shell_.console->write(QStringLiteral("preset '%1' aplicado.").arg(name), QStringLiteral("ok"));
}

}  // namespace cadrilumen::ui
