// The main window's remembered settings: every control written into the settings record and
// saved the moment it changes (_persist), and the record written back into the controls at
// start and when a preset is applied (_restore).
#include "core/run_plan.h"
#include "media/library.h"
#include "settings/presets.h"
#include "settings/settings.h"
#include "ui/main_window.h"
#include "ui/sections/config_section.h"
#include "ui/sections/output_section.h"
#include "ui/sections/presets_card.h"
#include "ui/sections/watermark_section.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/console.h"
#include "ui/widgets/framelib.h"
#include "ui/widgets/preview.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QImageReader>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSize>

#include <cmath>
#include <optional>

namespace cadrilumen::ui {

namespace {

int whole(double value) {
  return static_cast<int>(std::trunc(value));
}

void set_checked(QCheckBox* box, bool checked) {
  const QSignalBlocker quiet(box);
  box->setChecked(checked);
}

// The size of the frame the record remembers: a built-in frame is always drawn at 1080 × 1920;
// the user's own picture is measured from its header. Absent when there is no readable frame.
std::optional<QSize> remembered_frame_size(const AppSettings& s) {
  if (library::get(s.library_id) != nullptr) {
    return QSize(1080, 1920);
  }
  if (s.template_path.isEmpty() || !QFileInfo(s.template_path).isFile()) {
    return std::nullopt;
  }
  const QSize size = QImageReader(s.template_path).size();
  if (!size.isValid() || size.isEmpty()) {
    return std::nullopt;
  }
  return size;
}

}  // namespace

void MainWindow::_persist() {
  if (syncing_) {
    return;
  }
  AppSettings& s = settings_;
  s.input_dir = input_root_.value_or(QString());
  s.input_files = input_files_;
  output_->store(s);
  config_->store(s);
  s.template_path = tpl_row_->get();
  s.library_id = library_->selected();
  s.library_values = library_->dump();
  s.video_w = whole(sl_w_->get());
  s.video_h = whole(sl_h_->get());
  s.video_x = whole(sl_x_->get());
  s.video_y = whole(sl_y_->get());
  s.cut_window = chk_cut_->isChecked();
  watermark_->store(s);
  settings_writer_.put(s);
}

void MainWindow::_restore(bool folders) {
  // Every save below replaces input_dir with the input root, still absent during a start.
  const QString folder = settings_.input_dir;
  const QStringList files = settings_.input_files;
  const AppSettings s = settings_;
  {
    const QScopedValueRollback guard(syncing_, true);
    // A preset leaves the output folder as it is shown, typed text included.
    AppSettings shown = s;
    if (!folders) {
      AppSettings current;
      output_->store(current);
      shown.output_dir = current.output_dir;
    }
    output_->load(shown);
    tpl_row_->set(s.template_path);
    // The sliders clamp to their ranges: give them the remembered frame's first, so that a
    // rectangle on a frame larger than the current one comes back whole.
    if (const std::optional<QSize> size = remembered_frame_size(s)) {
      sl_w_->set_range(VIDEO_SIZE_MIN, size->width());
      sl_x_->set_range(0, size->width());
      sl_h_->set_range(VIDEO_SIZE_MIN, size->height());
      sl_y_->set_range(0, size->height());
    }
    sl_w_->set(s.video_w);
    sl_h_->set(s.video_h);
    sl_x_->set(s.video_x);
    sl_y_->set(s.video_y);
    set_checked(chk_cut_, s.cut_window);
    watermark_->load(s);
    config_->load(s);
    live_preview_ = s.live_preview;
  }

  _persist();
  _sync_preview();

  if (library::get(s.library_id) != nullptr) {
    library_->select(s.library_id, FrameLibrary::parse(s.library_values));
  } else {
    // The user's own frame (or a built-in one that no longer exists): a library selection of
    // the current look would draw its frame over it and be remembered in its place.
    if (!library_->selected().isEmpty()) {
      library_->select(QString());
    }
    if (!s.template_path.isEmpty() && QFileInfo(s.template_path).isFile()) {
      _on_template_change(false);
    }
  }
  // Last, with the tools located: the remembered input folder lists its videos again. A folder
  // gone meanwhile is left out quietly, and the next save forgets it.
  // Picked or dropped files come back as those files, not as their whole folder.
  if (folders && !files.isEmpty()) {
    _restore_files(files, folder);
  } else if (folders && !folder.isEmpty() && QFileInfo(folder).isDir()) {
    _load_folder(folder, false);
  }
}

void MainWindow::_load_preset(const QString& name) {
  std::optional<AppSettings> merged = apply_preset(settings_, name);
  if (!merged) {
    console_->write(QStringLiteral("preset '%1' não encontrado.").arg(name),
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
    _on_template_change(false);
  }
  preview_->set_rect(_current_rect());
  _persist();
  console_->write(QStringLiteral("preset '%1' aplicado.").arg(name), QStringLiteral("ok"));
}

}  // namespace cadrilumen::ui
