// Groups of the main window's members: the widgets of its shell, which every section's wiring
// reaches, the state of the previews (the live one of a run, the enlarged one), and a start's
// planning as it comes back.
#pragma once

#include "core/latest_worker.h"
#include "core/log_text.h"
#include "core/models.h"
#include "run/run_inputs.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QWidget;

namespace cadrilumen::ui {

class DropOutline;
class LogConsole;
class PreviewCanvas;
class ProgressPanel;
class RunOutcome;
class Sidebar;

// A run's planning as it comes back to the UI thread: its settings or the refusal, and the lines
// for the console.
struct PlannedRun {
  std::optional<RenderSettings> settings;
  std::optional<RunInputError> refused;
  std::optional<QString> failure;  // anything else the planning threw
  std::vector<LogEntry> notes;
};

struct ShellWidgets {
  Sidebar* sidebar = nullptr;
  QLabel* titulo_secao = nullptr;
  QLabel* ffmpeg_label = nullptr;
  QWidget* section_host = nullptr;
  QScrollArea* section_panel = nullptr;
  LogConsole* console = nullptr;
  QWidget* console_wrap = nullptr;
  ProgressPanel* progress = nullptr;
  QScrollArea* work_scroll = nullptr;  // holds the preview
  RunOutcome* run_outcome = nullptr;   // the run folder, notification and taskbar of an end
  DropOutline* drop_outline = nullptr;
  PreviewCanvas* preview = nullptr;
  QPushButton* btn_start = nullptr;
  QPushButton* btn_pause = nullptr;
  QPushButton* btn_cancel = nullptr;
  QPushButton* console_toggle = nullptr;
  std::vector<std::pair<QString, QWidget*>> secoes;  // the section frames, registration order
};

struct LivePlayback {
  LatestWorker clip_worker;            // the clip extraction, reporting into the controller's queue
  std::atomic<bool> clip_busy{false};  // cleared by the clip worker
  std::optional<QString> sample_frame;
  QStringList preview_seq;  // the videos whose clips a run plays, in order
  int preview_i = 0;
  bool live_preview = true;
  QStringList clip;  // the frames of the clip playing
  int clip_i = 0;
  QTimer* clip_after = nullptr;
  QPointer<QWidget> preview_win;  // the enlarged preview, while open
};

}  // namespace cadrilumen::ui
