// The main window's "Configurações" section: the guided tour again, the ffmpeg tools (their
// search and an optional folder of their own), the video encoder (its test and menu), the number
// of simultaneous renders, the live preview option and the program's own folder. It owns the
// tools found and the encoders that passed the test; the window reads them through tools() and
// _active_encoder(), writes and reads the remembered choices through load and store, and hears
// of the search's outcome and of every change through signals.
#pragma once

#include "ui/sections/remembered_section.h"

#include "media/locator.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace cadrilumen {
struct AppSettings;
class EventQueue;
namespace encoders {
struct Encoder;
}  // namespace encoders
}  // namespace cadrilumen

namespace cadrilumen::ui {

class PathRow;
class SliderField;

class ConfigSection : public QWidget, public RememberedSection {
  Q_OBJECT

 public:
  inline static const QString AUTO_LABEL = QStringLiteral("Automático (recomendado)");
  // The tool search and encoder test threads, and the gate their reports pass while the
  // window lives (defined in config_section.cpp).
  struct ToolWorkers;

  // Builds the cards; no search starts yet. The encoder test posts EncodersDetected to
  // `events`, which must outlive the test's threads (the window calls _release_tool_workers
  // before it lets the queue go).
  ConfigSection(QWidget* parent, EventQueue& events);
  // _release_tool_workers.
  ~ConfigSection() override;

  // Writes the remembered ffmpeg folder, worker count, tested encoders, encoder choice and live
  // preview option into the controls. Never emits.
  void load(const AppSettings& settings) override;
  // Writes the section's fields into `settings`; the others stay.
  void store(AppSettings& settings) const override;

  // Starts a search for ffmpeg and ffprobe in `folder` (absent: the typed folder) on a worker,
  // which runs `ffmpeg -version`; emits searchStarted at once and toolsFound or toolsMissing
  // with the answer. A newer search supersedes one still running.
  void _init_ffmpeg(const std::optional<QString>& folder = std::nullopt);
  // The answer of search `generation`, on the UI thread: `found`, or else `missing`, the
  // message of FFmpegNotFound. Shows it and emits toolsFound or toolsMissing. Ignored when a
  // newer search has started.
  void _on_tools_searched(int generation, const std::optional<FFmpegTools>& found,
                          const QString& missing);
  // Tests the encoders on a background thread, which posts EncodersDetected. Nothing without
  // tools or while a test runs (the window asks for none while a batch runs); a silent request
  // once this session's test answered only refreshes the info text (the list remembered from an
  // earlier session is tested again).
  void _detect_encoders(bool log = true);
  // The test's answer (from the window's event pump): the menu refilled; emits configChanged.
  void _on_encoders_detected(const QStringList& found, bool log);
  // Menu label → encoder id, in menu order.
  std::vector<std::pair<QString, QString>> _encoder_labels() const;
  // The encoder a run would use now.
  const encoders::Encoder& _active_encoder() const;
  // From now on none of the search and test threads reports; a finished one is joined and one
  // still waiting for ffmpeg ends on its own.
  void _release_tool_workers();

  // The tools found by the latest search that found them; absent before.
  const std::optional<FFmpegTools>& tools() const { return tools_; }
  // True while a search or an encoder test has not answered.
  bool searching() const { return searching_; }
  // "Rever o tutorial", whose tooltip names the window's key for it.
  QPushButton* tour_button() const { return btn_tour_; }
  bool detecting() const { return detecting_; }
  // The encoders that passed the test (or the remembered list until it answers), and the
  // remembered choice ("auto" or an encoder id).
  const QStringList& encoders_ok() const { return encoders_ok_; }
  const QString& encoder_pref() const { return encoder_pref_; }
  // "Renderizações simultâneas", a whole number.
  int workers() const;
  // How long a search waits for `ffmpeg -version`.
  void set_version_timeout(std::chrono::milliseconds timeout) { version_timeout_ = timeout; }

 signals:
  // A search started; the window shows "procurando ffmpeg…".
  void searchStarted();
  // A search found tools (tools()); `first` when none were known before.
  void toolsFound(bool first);
  // A search found nothing; `message` says what is missing.
  void toolsMissing(const QString& message);
  // A line for the console at `level`.
  void logged(const QString& text, const QString& level);
  // The user changed a remembered choice, or the encoder test answered.
  void configChanged();
  // "Mostrar o vídeo rodando no preview" changed by the user.
  void liveChanged(bool on);
  // "Testar encoders de novo".
  void encoderTestRequested();
  // "Rever o tutorial".
  void tourRequested();
  // "Abrir pasta de configurações": `folder` to open.
  void folderRequested(const QString& folder);

 private:
  friend struct ConfigProbe;  // tests stand in for a search's outcome

  // The id chosen in the menu ("auto" or an encoder id).
  QString _encoder_choice() const;
  void _refresh_encoder_menu();
  void _update_encoder_info();
  void _on_encoder_change();
  void _changed();

  EventQueue& events_;
  bool syncing_ = false;
  std::optional<FFmpegTools> tools_;
  QStringList encoders_ok_;
  QString encoder_pref_ = QStringLiteral("auto");
  bool detecting_ = false;
  // True once this session's encoder test has answered.
  bool encoders_tested_ = false;
  std::shared_ptr<ToolWorkers> tool_workers_;
  // The latest tool search; searching_ while its answer has not come back.
  int search_gen_ = 0;
  bool searching_ = false;
  std::chrono::milliseconds version_timeout_ = VERSION_PROBE_TIMEOUT;

  QPushButton* btn_tour_ = nullptr;
  QLabel* ffmpeg_info_ = nullptr;
  PathRow* ffmpeg_row_ = nullptr;
  QPushButton* btn_find_ffmpeg_ = nullptr;
  QComboBox* opt_encoder_ = nullptr;
  QLabel* encoder_info_ = nullptr;
  QPushButton* btn_test_encoders_ = nullptr;
  SliderField* sl_workers_ = nullptr;
  QCheckBox* chk_live_ = nullptr;
  QLabel* config_path_label_ = nullptr;
  QPushButton* btn_open_config_ = nullptr;
};

}  // namespace cadrilumen::ui
