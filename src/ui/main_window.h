// The program's one main window: the navigation bar, the five sections, the work column with
// the preview, progress, console and action buttons, and the event pump through which worker
// threads report back. One object holds the state every section shares; its member functions
// are split over one .cpp per section:
//   main_window.cpp            construction, _build, navigation, console, start-up hooks
//   main_window_events.cpp     the event pump (_drain, _handle) and closing (_on_close)
//   main_window_presets.cpp    remembered settings (_restore, _persist) and applying a preset
//   main_window_videos.cpp     the "Vídeos" section
//   main_window_frame.cpp      the "Moldura" section
//   main_window_run.cpp        the run buttons (_start, _toggle_pause, _cancel, _set_running)
//   main_window_playback.cpp   the live preview during a run
// and the sections that are classes of their own under sections/ (the presets card,
// "Configurações", "Saída", "Marca d'água"), which the window wires together. The members are
// still public: the window tests drive the remaining sections through them and call the pump's
// tick directly. Everything runs on the UI thread; workers only put events on events_, except the
// tool search, whose answer comes back as a queued call to its section.
#pragma once

#include "core/batch.h"
#include "core/models.h"
#include "core/run_plan.h"
#include "media/composition.h"
#include "media/encoders.h"
#include "media/locator.h"
#include "media/template.h"
#include "settings/settings.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class QApplication;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace cadrilumen::ui {

class ConfigSection;
class FrameLibrary;
class LogConsole;
class OutputSection;
class PathRow;
class PresetsCard;
class PreviewCanvas;
class ProgressPanel;
class Sidebar;
class SliderField;
class VideoList;
class WatermarkSection;

// Milliseconds between two drains of the event queue, and the most events one drain handles.
inline constexpr int DRAIN_MS = 90;
inline constexpr int DRAIN_MAX_EVENTS = 60;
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
  // Not shown yet.
  MainWindow();
  // Stops the section workers; the runner (declared after events_) cancels and joins its
  // batch; a tool search or encoder test still running is left to end without reporting.
  ~MainWindow() override;

  // ---- Shell and navigation (main_window.cpp) ----------------------------------------------
  void _build();
  void _build_topbar(QWidget* parent, QVBoxLayout* layout);
  void _build_right(QWidget* parent);
  // A hidden, transparent frame in the section panel registered under `id`; its layout is a
  // QVBoxLayout without margins into which the section's builder adds its cards.
  QWidget* _secao(const QString& id);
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

  // ---- Event pump and closing (main_window_events.cpp) -------------------------------------
  // One tick: at most DRAIN_MAX_EVENTS events; an error ends the tick, and the next tick is
  // scheduled DRAIN_MS later unless the window is closing.
  void _drain();
  // Virtual so that a test can put a failing handler in.
  virtual void _handle(const Event& event);
  // The close request: saves and closes when idle; during a run asks "Sair" first.
  void _on_close();
  // Lets the window really close: the next close event is accepted.
  void _destroy();
  // A termination request from outside (a signal, the session ending): idle, a normal close;
  // during a run the batch is cancelled without a question (its partial and lock files go with
  // it) and the window closes. Any box or prompt still open is dismissed first.
  void _on_termination_request();
  // A new sample still ("__ref__" clip) from the videos section: remembered, and shown unless
  // a run is playing its clips.
  void _on_sample_still(const QString& frame);
  // Puts `frame` into the preview's video rectangle.
  void _show_still(const QString& frame);

  // ---- The configuration section's outcomes (main_window.cpp) -----------------------------
  // A tool search started: "procurando ffmpeg…", and the start button disabled until tools
  // are known.
  void _on_search_started();
  // Tools found: the status reads ready and, unless a batch runs, the start button is enabled
  // and a silent encoder test starts; with the `first` tools, the videos already listed get
  // their thumbnails and sample still.
  void _on_tools_found(bool first);
  // No tools: the status and the console say what is missing; the start button stays disabled.
  void _on_tools_missing(const QString& message);
  // True while a batch runs.
  bool _running() const;

  // ---- Remembered settings and presets (main_window_presets.cpp) ---------------------------
  // Writes settings_ into every control without running their handlers; with `folders` false
  // (a preset) the output and input folders stay as they are. Ends by showing the remembered
  // frame and, with folders, reloading the remembered input folder.
  void _restore(bool folders = true);
  // Reads every control into settings_ and hands the whole record to settings_writer_;
  // nothing while syncing_.
  void _persist();
  // Lays the preset over the current settings and writes them into the controls (folders,
  // tools, encoder, workers and the run options stay).
  void _load_preset(const QString& name);

  // ---- Videos section (main_window_videos.cpp) ----------------------------------------------
  // The "Vídeos" card: the two pick buttons over the video list.
  void _build_videos(QWidget* parent);
  // "Carregar pasta": a folder dialog; a folder without videos is refused with "Pasta vazia".
  void _pick_folder();
  // "Escolher arquivos": a multi-file dialog; the files' common root becomes the input root.
  void _pick_files();
  // Makes `folder` the input root, saves, and lists the videos of it and its sub-folders once a
  // worker has scanned them (the UI thread never waits for a large tree); the console says what
  // was found when `log`. A newer load, pick or drop supersedes a scan still running.
  void _load_folder(const QString& folder, bool log = true);
  // Scans `folder` on a worker for `_on_folder_scanned`; returns the scan's generation.
  // `picked`: a folder chosen in the dialog, which becomes the input root only if it holds videos.
  int _scan_folder(const QString& folder, bool log, bool picked);
  // The answer of scan `generation`, ignored when a newer one has started.
  void _on_folder_scanned(int generation, const QString& folder, const QStringList& videos,
                          int undecodable, bool log, bool picked);
  // Asks for the sample still of the first selected video when it is a new one.
  void _on_selection_change();
  // Starts a thumbnail worker for `videos`, superseding the previous one at its next video.
  void _request_thumbs(const QStringList& videos);
  // A drop that yielded videos.
  void _on_arquivos_soltos(const QStringList& videos, const QString& base);
  // Lists picked, dropped or remembered `files` under the input root `root`, remembered as
  // files (not as their folder), and saves; a folder scan still running answers too late.
  void _show_files(const QStringList& files, const QString& root);
  // The remembered picked or dropped files that still exist, listed again under `root` (their
  // common root when empty); nothing changes when none is left.
  void _restore_files(const QStringList& files, const QString& root);
  // Makes the whole window a drop target and tells the user so.
  void _ativar_arrastar();
  void _on_thumb_ready(const QString& video, const QString& thumb);
  // Stops the section's workers before their next step and waits for the step they are in
  // (the destructor's first step: they report into events_); a folder scan still running is
  // let go, its answer dropped.
  void _stop_video_workers();
  // Where the thumbnail of a video file is kept: `thumbs_dir`/t<SHA-1 of its absolute path,
  // size and modification time, in hex>.jpg, so a replaced video gets a new one; empty when
  // the video is not a file.
  static QString _thumb_target(const QString& thumbs_dir, const QString& video);

  VideoList* video_list_ = nullptr;
  QPushButton* btn_pick_files_ = nullptr;
  QPushButton* btn_pick_folder_ = nullptr;
  // The thumbnail and sample-still threads (defined in main_window_videos.cpp).
  struct VideoWorkers;
  std::shared_ptr<VideoWorkers> video_workers_;
  // The gate through which folder scans answer while the window lives (main_window_videos.cpp).
  struct FolderScans;
  std::shared_ptr<FolderScans> folder_scans_;
  int scan_gen_ = 0;
  // True while the newest folder scan has not answered.
  bool scanning_ = false;

  // ---- Frame section (main_window_frame.cpp) ------------------------------------------------
  // The "Moldura e encaixe" card: the frame library, the user's own frame, the four rectangle
  // sliders, the cut option and the detect/centre buttons.
  void _build_fit(QWidget* parent);
  // The user's own frame was picked: leaves the library, then analyses it with refitting.
  void _on_manual_template();
  // The library drew its frame into `png`; `janela` is the recipe's window.
  void _on_library_apply(const QString& png, const Rect& janela);
  // Saves, analyses the frame row's file and updates canvas size, slider ranges, cut option,
  // warnings and (with `refresh_fit`) the rectangle from the detected window; then pushes the
  // frame to the preview. A missing file gives the preview's illustration; an unreadable one
  // an error line and no change. `known`: the analysis' result when it is known beforehand (a
  // library frame), so the file is not analysed.
  void _on_template_change(bool refresh_fit = true,
                           const std::optional<TemplateInfo>& known = std::nullopt);
  // A slider moved or a value was typed: saves and syncs; nothing while syncing_.
  void _on_fit_change();
  // The video rectangle dragged in a preview; `origem` "janela" for the enlarged window. Writes
  // the sliders, saves and mirrors into the other preview, never back into the dragged one.
  void _on_rect_drag(const Rect& rect, const QString& origem = {});
  // The one place that pushes cut option, watermark and rectangle into the preview(s).
  void _sync_preview();
  // "Detectar janela": detection again on the frame row's file.
  void _detect_window();
  // "Centralizar": the rectangle centred on the canvas (floor division).
  void _center_window();
  // Writes `rect` into the sliders (each clamps), saves and syncs.
  void _apply_rect(const Rect& rect);
  // The rectangle the sliders hold, truncated to whole numbers.
  Rect _current_rect() const;
  void _on_cut_change();

  // Whether the current frame has transparency; absent until the first analysis.
  std::optional<bool> tpl_has_alpha_;
  FrameLibrary* library_ = nullptr;
  PathRow* tpl_row_ = nullptr;
  QLabel* tpl_warning_ = nullptr;
  SliderField* sl_w_ = nullptr;
  SliderField* sl_h_ = nullptr;
  SliderField* sl_x_ = nullptr;
  SliderField* sl_y_ = nullptr;
  QCheckBox* chk_cut_ = nullptr;
  QPushButton* btn_detect_ = nullptr;
  QPushButton* btn_center_ = nullptr;

  // ---- Sections of their own (sections/) ---------------------------------------------------
  ConfigSection* config_ = nullptr;
  OutputSection* output_ = nullptr;
  PresetsCard* presets_ = nullptr;
  WatermarkSection* watermark_ = nullptr;

  // ---- Run control (main_window_run.cpp) ----------------------------------------------------
  // "Iniciar Renderização": checks the choices, asks what must be asked and starts a batch.
  // Nothing without tools or while a batch runs.
  void _start();
  // Pauses or resumes the running batch; the button reads "Retomar" while paused.
  void _toggle_pause();
  // "Cancelar": after a question, the running batch is cancelled.
  void _cancel();
  // Start enabled when idle; pause (reading "Pausar") and cancel enabled while running.
  void _set_running(bool running);
  // The settings of a run from the controls, or absent once a box told the user what is
  // missing. The frame and the mark are resolved as the render command resolves them.
  std::optional<RenderSettings> _build_render_settings();
  // True, after an error box and a console line, when `output` is the input folder or the
  // folder of one of `videos`, or lies inside one.
  bool _output_inside_input(const QString& output, const QStringList& videos);
  // The folder of this run under `base`: `base` itself, or a named sub-folder; absent when the
  // user gave up.
  std::optional<QString> _resolve_output(const QString& base);

  // True while _start runs (its questions and checks spin the event loop).
  bool starting_ = false;

  // ---- Render preview playback (main_window_playback.cpp) -----------------------------------
  // Requests the clip of the video at _preview_i, or stops the clip after the last one.
  void _advance_preview();
  // Starts one clip extraction of `src` on the clip worker, unless one runs.
  void _queue_preview_frame(const QString& src);
  void _play_clip(const QStringList& frames);
  // Shows the next frame of the clip and arms the next tick.
  void _tick_clip();
  void _stop_clip();
  // The live preview option changed: clips stop at once when it is off; saves.
  void _on_live_change(bool on);
  // "⤢  Ampliar": opens the enlarged preview, or raises and refreshes the open one.
  void _open_preview_window();
  // Waits for the clip worker (it reports into events_): before the next one and on exit.
  void _join_clip_worker();
  // Where the clip of `src` is extracted: <config>/clips/c<hash of the path modulo 10000>.
  static QString _clip_folder(const QString& src);

  // The one clip extraction thread; clip_busy_ is set while it works.
  std::thread clip_worker_;

  // ---- Shared state (written on the UI thread unless noted) ---------------------------------
  AppSettings settings_;
  // Saves settings_ off the UI thread: a drag saves at every step. Flushed when the window
  // closes and when it is destroyed.
  SettingsWriter settings_writer_;
  // Declared before runner_: the runner, which joins its threads, is destroyed first.
  EventQueue events_;
  std::unique_ptr<BatchRunner> runner_;
  QSize canvas_size_{1080, 1920};
  std::optional<QString> sample_frame_;
  QStringList preview_seq_;
  int preview_i_ = 0;
  bool live_preview_ = true;
  QStringList clip_;
  int clip_i_ = 0;
  QTimer* clip_after_ = nullptr;
  std::atomic<bool> clip_busy_{false};  // cleared by the clip worker
  QTimer* drain_after_ = nullptr;       // the pending drain; null while none is pending
  bool closing_ = false;
  std::optional<QString> input_root_;
  QStringList input_files_;  // the videos when picked or dropped; empty for a folder
  std::optional<QString> sample_frame_src_;
  std::optional<QString> restore_frame_;
  std::atomic<int> thumb_gen_{0};  // read by the thumbnail worker
  bool syncing_ = false;
  QPointer<QWidget> preview_win_;
  std::vector<std::pair<QString, QWidget*>> secoes_;  // registration order
  bool console_visivel_ = false;
  bool tools_answered_ = false;                             // the first tool search has answered
  std::vector<std::pair<QString, QString>> startup_lines_;  // text, level

  // ---- Widgets of the shell, used by every section ------------------------------------------
  Sidebar* sidebar_ = nullptr;
  QLabel* titulo_secao_ = nullptr;
  QLabel* ffmpeg_label_ = nullptr;
  QScrollArea* section_panel_ = nullptr;
  QWidget* section_host_ = nullptr;
  LogConsole* console_ = nullptr;
  QWidget* console_wrap_ = nullptr;
  ProgressPanel* progress_ = nullptr;
  PreviewCanvas* preview_ = nullptr;
  QPushButton* btn_start_ = nullptr;
  QPushButton* btn_pause_ = nullptr;
  QPushButton* btn_cancel_ = nullptr;
  QPushButton* console_toggle_ = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool close_confirmed_ = false;
};

}  // namespace cadrilumen::ui
