// The program's one main window: the navigation bar, the five sections, the work column with
// the preview, progress, console and action buttons, and the event pump through which worker
// threads report back. One object holds the state every section shares; its member functions
// are split over one .cpp per section:
//   main_window.cpp            construction, _build, navigation, console, start-up hooks
//   main_window_events.cpp     what the run controller's events change, and closing (_on_close)
//   main_window_presets.cpp    remembered settings (_restore, _persist) and applying a preset
//   main_window_run.cpp        the run buttons (_start, _toggle_pause, _cancel, _set_running)
// with the batch itself in the run controller (run_controller.h), which owns the event queue,
// the runner and the pump, and reports each event as a signal the window wires to its widgets.
//   main_window_playback.cpp   the live preview during a run, the frame's rectangle in it
// and the sections that are classes of their own under sections/ (the presets card,
// "Vídeos", "Moldura", "Configurações", "Saída", "Marca d'água"), which the window wires together.
// What only the window itself uses is private; the rest is still public because the window
// tests and benchmarks reach it.
// Everything runs on the UI thread; workers only put events on the controller's queue, except
// the tool search, whose answer comes back as a queued call to its section.
#pragma once

#include "core/batch.h"
#include "core/latest_worker.h"
#include "core/models.h"
#include "media/composition.h"
#include "media/encoders.h"
#include "media/locator.h"
#include "media/template.h"
#include "run/run_plan.h"
#include "settings/settings.h"
#include "ui/run_controller.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QApplication;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace cadrilumen::ui {

class ConfigSection;
class FrameSection;
class LogConsole;
class OutputSection;
class PresetsCard;
class DropOutline;
class RunOutcome;
class PreviewCanvas;
class RememberedSection;
class ProgressPanel;
class Sidebar;
class VideosSection;
class WatermarkSection;

// Milliseconds between two frames of the live clip, and the frames extracted for it.
inline constexpr int CLIP_MS = 130;
inline constexpr int CLIP_FRAMES = 8;
// The start-up hooks: the guided tour and the update check, milliseconds after construction.
// These delays run on precise timers, which never fire early; a coarse one may by up to 5 %.
inline constexpr int TOUR_DELAY_MS = 600;
inline constexpr int UPDATE_DELAY_MS = 4000;
// Milliseconds between a confirmed close during a run (the batch cancelled) and the window
// going away.
inline constexpr int CLOSE_DELAY_MS = 400;

// A navigation item: section id, icon glyph, label (also the section's title).
struct Secao {
  QString id;
  QString icone;
  QString rotulo;
};
// The five sections in navigation order.
inline const std::vector<Secao> SECOES = {
    {QStringLiteral("videos"), QStringLiteral("▦"), QStringLiteral("Vídeos")},
    {QStringLiteral("moldura"), QStringLiteral("◲"), QStringLiteral("Moldura")},
    {QStringLiteral("marca"), QStringLiteral("◈"), QStringLiteral("Marca d'água")},
    {QStringLiteral("saida"), QStringLiteral("▼"), QStringLiteral("Saída")},
    {QStringLiteral("config"), QStringLiteral("⚙"), QStringLiteral("Configurações")},
};

class MainWindow;

// The rest of the window start, once `window` is built: its icon from `icon` when that names a
// file (a file Qt cannot read leaves the window without one), shown, and `app`'s event loop run
// until the window is destroyed. Closing the window destroys it, with its own windows (the
// enlarged preview), and ends the loop. Takes ownership of `window`. Returns the exit status, 0.
int run_until_closed(QApplication& app, MainWindow* window, const QString& icon);

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // Builds the whole window, starts the tool search (a silent encoder test follows once tools
  // are found), restores the remembered settings and starts the pump and the start-up timers.
  // Not shown yet. `run` replaces the default run controller (a test's, handling events its own
  // way).
  explicit MainWindow(std::unique_ptr<RunController> run = nullptr);
  // Stops the section workers; the run controller's runner cancels and joins its batch; a tool
  // search or encoder test still running is left to end without reporting.
  ~MainWindow() override;

  // ---- Shell and navigation (main_window.cpp) ----------------------------------------------
  // Fits the first size and the minimum to the free area of the screen the window opens on,
  // then takes the remembered place where a screen holds it; window start calls it before
  // showing the window.
  void _fit_to_screen();
  // Shows section `id` alone and sets the title to its label; an unknown id clears the title
  // and hides every section. Never touches the navigation bar.
  void _show_section(const QString& id);
  void _toggle_console();
  // Shows the console when it is hidden; nothing otherwise.
  void abrir_console();
  // Creates `folder` (with its parents) and opens it in the file manager; an error box
  // "Pasta" on failure.
  void _open_folder(const QString& folder);
  // "Rever o tutorial": the guided tour again.
  void rever_tour();

  // ---- The run controller's events and closing (main_window_events.cpp) --------------------
  // A termination request from outside (a signal, the session ending): idle, a normal close;
  // during a run the batch is cancelled without a question (its partial and lock files go with
  // it) and the window closes. Any box or prompt still open is dismissed first.
  void _on_termination_request();

  // ---- Whether a batch runs (main_window_events.cpp) ---------------------------------------
  // True while a batch runs.
  bool _running() const;

  // ---- Remembered settings and presets (main_window_presets.cpp) ---------------------------
  // Reads every control into settings_ and hands the whole record to settings_writer_;
  // nothing while syncing_.
  void _persist();

  // ---- The frame section's rectangle in the previews (main_window_playback.cpp) ---------------
  // The one place that pushes cut option, watermark and rectangle into the preview(s).
  void _sync_preview();
  // The video rectangle dragged in the enlarged preview: written into the sliders, saved and
  // mirrored into the main one.
  void _on_enlarged_rect_drag(const Rect& rect);

  // ---- Sections of their own (sections/) ---------------------------------------------------
  ConfigSection* config_ = nullptr;
  FrameSection* frame_ = nullptr;
  OutputSection* output_ = nullptr;
  VideosSection* videos_ = nullptr;
  WatermarkSection* watermark_ = nullptr;

  // ---- Run control (main_window_run.cpp) ----------------------------------------------------
  // "Iniciar Renderização": checks the choices, asks what must be asked and starts a batch.
  // Nothing without tools or while a batch runs.
  void _start();
  // Pauses or resumes the running batch; the button reads "Retomar" while paused.
  void _toggle_pause();
  // "Cancelar": after a question, the running batch is cancelled.
  void _cancel();
  // The settings of a run from the controls, or absent once a box told the user what is
  // missing. The frame and the mark are resolved as the render command resolves them.
  std::optional<RenderSettings> _build_render_settings();
  // The folder of this run under `base`: `base` itself, or a named sub-folder; absent when the
  // user gave up.
  std::optional<QString> _resolve_output(const QString& base);

  // ---- Render preview playback (main_window_playback.cpp) -----------------------------------
  // Starts one clip extraction of `src` on the clip worker, unless one runs.
  void _queue_preview_frame(const QString& src);
  void _play_clip(const QStringList& frames);
  // "⤢  Ampliar": opens the enlarged preview, or raises and refreshes the open one.
  void _open_preview_window();
  // Where the clip of `src` is extracted: <config>/clips/c<hash of the path modulo 10000>.
  static QString _clip_folder(const QString& src);

  // The clip extraction thread; clip_busy_ is set while it works. It reports into the
  // controller's queue, so it stops first.
  LatestWorker clip_worker_;

  // ---- Shared state (written on the UI thread unless noted) ---------------------------------
  AppSettings settings_;
  // Saves settings_ off the UI thread: a drag saves at every step. Flushed when the window
  // closes and when it is destroyed.
  SettingsWriter settings_writer_;
  // The queue every worker reports into, the batch runner and the pump; it outlives every
  // member below it.
  std::unique_ptr<RunController> run_;
  std::optional<QString> sample_frame_;
  QStringList preview_seq_;
  int preview_i_ = 0;
  bool live_preview_ = true;
  QStringList clip_;
  int clip_i_ = 0;
  QTimer* clip_after_ = nullptr;
  std::atomic<bool> clip_busy_{false};  // cleared by the clip worker
  bool closing_ = false;
  std::optional<QString> restore_frame_;
  bool syncing_ = false;
  QPointer<QWidget> preview_win_;
  std::vector<std::pair<QString, QWidget*>> secoes_;  // registration order

  // ---- Widgets of the shell, used by every section ------------------------------------------
  Sidebar* sidebar_ = nullptr;
  QLabel* titulo_secao_ = nullptr;
  QLabel* ffmpeg_label_ = nullptr;
  QScrollArea* section_panel_ = nullptr;
  LogConsole* console_ = nullptr;
  QWidget* console_wrap_ = nullptr;
  ProgressPanel* progress_ = nullptr;
  QScrollArea* work_scroll_ = nullptr;  // holds the preview
  // Under the bar: the run folder, the notification and the taskbar of a batch's end.
  RunOutcome* run_outcome_ = nullptr;
  DropOutline* drop_outline_ = nullptr;
  PreviewCanvas* preview_ = nullptr;
  QPushButton* btn_start_ = nullptr;
  QPushButton* btn_pause_ = nullptr;
  QPushButton* btn_cancel_ = nullptr;
  QPushButton* console_toggle_ = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void _build();
  void _build_topbar(QWidget* parent, QVBoxLayout* layout);
  void _build_right(QWidget* parent);
  // A hidden, transparent frame in the section panel registered under `id`; its layout is a
  // QVBoxLayout without margins into which the section's builder adds its cards.
  QWidget* _secao(const QString& id);
  void _abrir_tour_se_primeira_vez();
  void _checar_atualizacao();
  // The label of section `id`, empty for an unknown id.
  static QString _rotulo(const QString& id);
  // A console line of the start-up: written now once the first tool search has answered, else
  // held until its answer, which comes first in the console as it did before the search ran on
  // a worker.
  void _startup_line(const QString& text, const QString& level);
  // The held start-up lines, in order, after the search's own line; later lines go straight in.
  void _release_startup_lines();
  // Connects the controller's signals to the progress panel, the console, the video list and
  // the preview.
  void _wire_run();
  // The close request: saves and closes when idle; during a run asks "Sair" first.
  void _on_close();
  // Lets the window really close: the next close event is accepted.
  void _destroy();
  // A new sample still ("__ref__" clip) from the videos section: remembered, and shown unless
  // a run is playing its clips.
  void _on_sample_still(const QString& frame);
  // Puts `frame` into the preview's video rectangle.
  void _show_still(const QString& frame);
  // A tool search started: "procurando ffmpeg…", and the start button disabled until tools
  // are known.
  void _on_search_started();
  // Tools found: the status reads ready and, unless a batch runs, the start button is enabled
  // and a silent encoder test starts; with the `first` tools, the videos already listed get
  // their thumbnails and sample still.
  void _on_tools_found(bool first);
  // No tools: the status and the console say what is missing; the start button stays disabled.
  void _on_tools_missing(const QString& message);
  // Writes settings_ into every control without running their handlers; with `folders` false
  // (a preset) the output and input folders stay as they are. With folders the remembered input
  // folder is listed again; ends by showing the remembered frame.
  void _restore(bool folders = true);
  // Lays the preset over the current settings and writes them into the controls (folders,
  // tools, encoder, workers and the run options stay).
  void _load_preset(const QString& name);
  // Makes the whole window a drop target for the videos section and tells the user so.
  void _ativar_arrastar();
  // The video rectangle dragged in the main preview: written into the sliders, saved and
  // mirrored into the enlarged preview when it is open, never back into the dragged one.
  void _on_rect_drag(const Rect& rect);
  // Start enabled when idle; pause (reading "Pausar") and cancel enabled while running.
  void _set_running(bool running);
  // True, after an error box and a console line, when `output` is the input folder or the
  // folder of one of `videos`, or lies inside one.
  bool _output_inside_input(const QString& output, const QStringList& videos);
  // Requests the clip of the video at _preview_i, or stops the clip after the last one.
  void _advance_preview();
  // Shows the next frame of the clip and arms the next tick.
  void _tick_clip();
  void _stop_clip();
  // The live preview option changed: clips stop at once when it is off; saves.
  void _on_live_change(bool on);
  // ---- State and widgets of the shell alone ----------------------------------------------
  PresetsCard* presets_ = nullptr;
  // True while _start runs (its questions and checks spin the event loop).
  bool starting_ = false;
  std::vector<RememberedSection*> remembered_;  // the sections in the record, load order
  bool console_visivel_ = false;
  bool tools_answered_ = false;                             // the first tool search has answered
  std::vector<std::pair<QString, QString>> startup_lines_;  // text, level
  QWidget* section_host_ = nullptr;
  bool close_confirmed_ = false;
};

}  // namespace cadrilumen::ui
