// The program's one main window: its shell, the wiring between the sections (sections/) and the
// run controller (run_controller.h), and closing. Its definitions:
//   main_window.cpp            construction, _build, navigation, console, start-up hooks
//   main_window_events.cpp     the run controller's signals wired to the widgets, and closing
//   main_window_presets.cpp    remembered settings (_restore, _persist) and applying a preset
//   main_window_run.cpp        the run buttons (_start, _toggle_pause, _cancel, _set_running)
//   main_window_playback.cpp   the live preview during a run, the frame's rectangle in it
// Everything runs on the UI thread; workers answer through the controller's queue or queued calls.
#pragma once

#include "media/template.h"
#include "run/run_plan.h"
#include "settings/settings.h"
#include "ui/run_controller.h"
#include "ui/window_parts.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QApplication;
class QVBoxLayout;

namespace cadrilumen::test {
struct WindowProbe;
}

namespace cadrilumen::ui {

class ConfigSection;
class FrameSection;
class OutputSection;
class PresetsCard;
class RememberedSection;
class VideosSection;
class WatermarkSection;

class MainWindow : public QWidget {
  Q_OBJECT
  friend struct test::WindowProbe;
  friend void install_window_shortcuts(MainWindow& window);

 public:
  // Builds the window, starts the tool search (then the encoder test), restores the settings and
  // starts the timers; not shown yet. `run` replaces the default run controller (a test's).
  explicit MainWindow(std::unique_ptr<RunController> run = nullptr);
  // Stops the section workers and a start's planning; the run controller cancels and joins its
  // batch; a tool search or encoder test still running is left to end without reporting.
  ~MainWindow() override;

  // Fits the window to the screen it opens on, then takes a remembered place a screen holds.
  void _fit_to_screen();
  // Shows section `id` alone and sets the title to its label (an unknown id hides them all).
  void _show_section(const QString& id);
  void _toggle_console();
  void abrir_console();  // shows the console when it is hidden
  // Creates `folder` and opens it in the file manager; an error box "Pasta" on failure.
  void _open_folder(const QString& folder);
  void rever_tour();  // "Rever o tutorial": the guided tour again
  // A termination request from outside: idle, a normal close; during a run the batch is
  // cancelled without a question, any box still open is dismissed and the window closes.
  void _on_termination_request();
  bool _running() const;
  void _persist();  // every section into settings_, saved off the UI thread; not while syncing_
  void _sync_preview();  // cut option, watermark and rectangle into the preview(s)
  void _on_enlarged_rect_drag(const Rect& rect);  // into the sliders, saved, mirrored
  // "Iniciar Renderização": checks the choices and hands the planning to a worker, returning at
  // once; what must be asked is asked, and the batch started, when the planning is done.
  void _start();
  void _toggle_pause();  // the button reads "Retomar" while paused
  void _cancel();        // "Cancelar": after a question, the running batch is cancelled
  // A run's planning from the controls, to be run off the UI thread; empty once a box said why.
  std::function<PlannedRun()> _build_render_settings();
  // The folder of this run under `base` (itself or a named sub-folder); absent: the user gave up.
  std::optional<QString> _resolve_output(const QString& base);
  void _queue_preview_frame(const QString& src);  // one clip of `src`, unless one is extracted
  void _play_clip(const QStringList& frames);
  void _open_preview_window();  // "⤢  Ampliar": opens, or raises and refreshes, the enlarged one
  // Where the clip of `src` is extracted: <config>/clips/c<hash of the path modulo 10000>.
  static QString _clip_folder(const QString& src);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void _build();
  void _build_topbar(QWidget* parent, QVBoxLayout* layout);
  void _build_right(QWidget* parent);
  QWidget* _secao(const QString& id);
  void _abrir_tour_se_primeira_vez();
  void _checar_atualizacao();
  static QString _rotulo(const QString& id);
  void _startup_line(const QString& text, const QString& level);
  void _release_startup_lines();
  void _wire_run();
  void _on_close();
  void _destroy();
  void _on_sample_still(const QString& frame);
  void _show_still(const QString& frame);
  void _on_search_started();
  void _on_tools_found(bool first);
  void _on_tools_missing(const QString& message);
  void _restore(bool folders = true);
  void _load_preset(const QString& name);
  void _ativar_arrastar();
  void _on_rect_drag(const Rect& rect);
  void _start_planned(PlannedRun planned);
  void _set_running(bool running);
  bool _output_inside_input(const QString& output, const QStringList& videos);
  void _advance_preview();
  void _tick_clip();
  void _stop_clip();
  void _on_live_change(bool on);

  ConfigSection* config_ = nullptr;
  FrameSection* frame_ = nullptr;
  OutputSection* output_ = nullptr;
  VideosSection* videos_ = nullptr;
  WatermarkSection* watermark_ = nullptr;
  PresetsCard* presets_ = nullptr;
  std::vector<RememberedSection*> remembered_;  // the sections in the record, load order
  AppSettings settings_;
  SettingsWriter settings_writer_;      // off the UI thread: a drag saves at every step
  LatestWorker planning_;               // a start's planning, which probes the pictures
  std::unique_ptr<RunController> run_;  // outlives every member below it
  bool closing_ = false;
  bool close_confirmed_ = false;
  bool starting_ = false;  // from _start until its planning and its questions are over
  std::optional<QString> restore_frame_;
  bool syncing_ = false;
  bool console_visivel_ = false;
  bool tools_answered_ = false;                             // the first tool search has answered
  std::vector<std::pair<QString, QString>> startup_lines_;  // text, level
  ShellWidgets shell_;
  LivePlayback live_;
};

// The rest of the window start, once `window` is built: its icon from `icon` when that names a
// file Qt can read, shown, and `app`'s event loop run until the window is destroyed (closing it
// does, with its own windows). Takes ownership of `window`. Returns the exit status, 0.
int run_until_closed(QApplication& app, MainWindow* window, const QString& icon);

}  // namespace cadrilumen::ui
