// The main window's shell: construction, the layout, navigation between the sections, the
// console toggle and the start-up hooks.
#include "ui/main_window.h"
#include "ui/sections/config_section.h"
#include "ui/sections/frame_section.h"
#include "ui/sections/output_section.h"
#include "ui/sections/presets_card.h"
#include "ui/sections/videos_section.h"
#include "ui/sections/watermark_section.h"

#include "core/updater.h"
#include "theme/theme.h"
#include "ui/dialogs.h"
#include "ui/dnd.h"
#include "ui/drop_outline.h"
#include "ui/navigation.h"
#include "ui/run_outcome.h"
#include "ui/screen_fit.h"
#include "ui/shortcuts.h"
#include "ui/tour.h"
#include "ui/update_dialog.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/console.h"
#include "ui/widgets/preview.h"
#include "ui/widgets/sidebar.h"
#include "ui/widgets/videolist.h"
#include "ui/window_layout.h"
#include "ui/window_timing.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>

namespace cadrilumen::ui {

namespace {

// The window's design size and least size; a smaller screen shrinks both (_fit_to_screen).
constexpr QSize WINDOW_SIZE(1500, 920);
constexpr QSize WINDOW_MINIMUM(1280, 820);
// Below this height the preview scrolls in the work column instead of shrinking further.
constexpr int PREVIEW_MIN_HEIGHT = 340;

// The arrow is only for the eye: the accessible names set on the label leave it out. Each text
// names what the next click will do, not the present state.
const QString TOGGLE_SHOW = QStringLiteral("▸ Ver detalhes técnicos");
const QString TOGGLE_HIDE = QStringLiteral("▾ Ocultar detalhes técnicos");

void show_status(QLabel* label, const QString& text, const char* status) {
  label->setText(text);
  label->setProperty("status", QLatin1String(status));
  theme::repolish(label);
}

// `name` finds the button whatever its text reads ("Pausar" turns into "Retomar").
QPushButton* action_button(QWidget* parent, const QString& name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  theme::set_role(button, theme::Role::Action);
  button->setFixedHeight(42);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

MainWindow::MainWindow(std::unique_ptr<RunController> run)
    : run_(run ? std::move(run) : std::make_unique<RunController>()) {
  setWindowTitle(QStringLiteral("CadriLumen Editor"));
  setObjectName(QStringLiteral("main_window"));
  resize(WINDOW_SIZE);
  setMinimumSize(WINDOW_MINIMUM);
  setAccessibleName(QStringLiteral("CadriLumen Editor"));

  settings_ = load();
  _build();
  // Until the remembered settings are in the controls, the search takes the remembered folder.
  config_->_init_ffmpeg(settings_.ffmpeg_dir);
  _restore();
  presets_->_refresh_presets(settings_.last_preset);
  install_window_shortcuts(*this);
  shell_.drop_outline = new DropOutline(this);
  // Close requests arrive in closeEvent, which hands them to _on_close.

  _wire_run();
  run_->start_pump();
  QTimer::singleShot(UPDATE_DELAY_MS, Qt::PreciseTimer, this, [this] { _checar_atualizacao(); });
  QTimer::singleShot(TOUR_DELAY_MS, Qt::PreciseTimer, this,
                     [this] { _abrir_tour_se_primeira_vez(); });
  _ativar_arrastar();
}

MainWindow::~MainWindow() {
  // A focused entry commits its text when it loses the focus, which QWidget's destructor takes
  // only after the members are gone: let that commit run now, while they still exist.
  if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && isAncestorOf(focused)) {
    focused->clearFocus();
  }
  // The encoder test reports into the controller's queue, which goes before the section does.
  config_->_release_tool_workers();
  videos_->_stop_video_workers();
  live_.clip_worker.stop();
  planning_.stop();  // a start's result not yet delivered goes with the window
  run_->stop_pump();
}

int run_until_closed(QApplication& app, MainWindow* window, const QString& icon) {
  const QPointer<MainWindow> alive(window);
  window->setAttribute(Qt::WA_DeleteOnClose);
  // The loop ends with the main window, whatever other windows are open then.
  QObject::connect(window, &QObject::destroyed, &app, [&app] { app.quit(); });
  if (QFileInfo(icon).isFile()) {
    window->setWindowIcon(QIcon(icon));
  }
  window->_fit_to_screen();
  window->show();
  app.exec();
  delete alive.data();  // still there when the loop ended some other way
  return 0;
}

// The first size and the minimum fit the free area of the screen, not the whole screen.
void MainWindow::_fit_to_screen() {
  fit_to_screen(*this, WINDOW_SIZE, WINDOW_MINIMUM);
  // The last run's place where a screen still holds it, else the fitted size stays.
  restore_geometry(*this, settings_.window_geometry);
}

// The label of section `id`, empty for an unknown id.
QString MainWindow::_rotulo(const QString& id) {
  for (const Secao& secao : SECOES) {
    if (secao.id == id) {
      return secao.rotulo;
    }
  }
  return {};
}

void MainWindow::_build() {
  auto* body = new QHBoxLayout(this);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);

  std::vector<SidebarSection> items;
  items.reserve(SECOES.size());
  for (const Secao& secao : SECOES) {
    items.push_back({secao.id, secao.icone, secao.rotulo});
  }
  shell_.sidebar = new Sidebar(this, std::move(items));
  connect(shell_.sidebar, &Sidebar::sectionSelected, this,
          [this](const QString& id) { _show_section(id); });
  body->addWidget(shell_.sidebar);

  auto* right = new QWidget(this);
  right->setObjectName(QStringLiteral("right"));
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(16, 14, 16, 12);
  right_layout->setSpacing(12);
  body->addWidget(right, 1);

  _build_topbar(right, right_layout);

  auto* panel = new QWidget(right);
  auto* panel_layout = new QHBoxLayout(panel);
  panel_layout->setContentsMargins(0, 0, 0, 0);
  panel_layout->setSpacing(14);
  right_layout->addWidget(panel, 1);

  shell_.section_panel = new QScrollArea(panel);
  shell_.section_panel->setObjectName(QStringLiteral("section_panel"));
  shell_.section_panel->setFixedWidth(470);
  shell_.section_panel->setWidgetResizable(true);
  shell_.section_panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  shell_.section_panel->setFrameShape(QFrame::NoFrame);
  shell_.section_host = new QWidget;
  shell_.section_host->setObjectName(QStringLiteral("section_host"));
  auto* host_layout = new QVBoxLayout(shell_.section_host);
  host_layout->setContentsMargins(0, 0, 0, 0);
  host_layout->setSpacing(0);
  shell_.section_panel->setWidget(shell_.section_host);
  panel_layout->addWidget(shell_.section_panel);

  // Each section's builder fills its frame; the sections of the later issues add their
  // builders here.
  for (const Secao& secao : SECOES) {
    QWidget* frame = _secao(secao.id);
    if (secao.id == QLatin1String("videos")) {
      presets_ = new PresetsCard(frame);
      frame->layout()->addWidget(presets_);
      connect(presets_, &PresetsCard::presetChosen, this,
              [this](const QString& name) { _load_preset(name); });
      connect(presets_, &PresetsCard::saveRequested, this, [this] {
        _persist();
        presets_->_save_preset(settings_);
      });
      connect(presets_, &PresetsCard::logged, this,
              [this](const QString& text, const QString& level) {
                shell_.console->write(text, level);
              });
      videos_ = new VideosSection(frame, run_->events());
      frame->layout()->addWidget(videos_);
      connect(videos_, &VideosSection::inputChanged, this, [this] { _persist(); });
      // Its lines at start (videos that cannot be read) come after the tool search's answer.
      connect(videos_, &VideosSection::logged, this,
              [this](const QString& text, const QString& level) { _startup_line(text, level); });
    } else if (secao.id == QLatin1String("moldura")) {
      frame_ = new FrameSection(frame, QDir(config_dir()).filePath(QStringLiteral("libthumbs")));
      frame->layout()->addWidget(frame_);
      connect(frame_, &FrameSection::frameChanged, this, [this] { _persist(); });
      connect(frame_, &FrameSection::rectChanged, this, [this] {
        _persist();
        _sync_preview();
      });
      connect(frame_, &FrameSection::canvasChanged, this, [this](const QSize& canvas) {
        if (watermark_->_migrar_coords_marca(canvas, frame_->_current_rect())) {
          _persist();
        }
      });
      connect(frame_, &FrameSection::templateShown, this,
              [this](const QString& path, const QSize& canvas) {
                shell_.preview->set_template(
                    path.isEmpty() ? std::nullopt : std::optional<QString>(path), canvas);
                _sync_preview();
              });
      connect(frame_, &FrameSection::logged, this,
              [this](const QString& text, const QString& level) {
                shell_.console->write(text, level);
              });
    } else if (secao.id == QLatin1String("marca")) {
      watermark_ = new WatermarkSection(frame);
      frame->layout()->addWidget(watermark_);
      connect(watermark_, &WatermarkSection::watermarkChanged, this, [this] {
        _persist();
        _sync_preview();
      });
    } else if (secao.id == QLatin1String("saida")) {
      output_ = new OutputSection(frame);
      frame->layout()->addWidget(output_);
      connect(output_, &OutputSection::outputChanged, this, [this] { _persist(); });
    } else if (secao.id == QLatin1String("config")) {
      config_ = new ConfigSection(frame, run_->events());
      frame->layout()->addWidget(config_);
      connect(config_, &ConfigSection::searchStarted, this, [this] { _on_search_started(); });
      connect(config_, &ConfigSection::toolsFound, this,
              [this](bool first) { _on_tools_found(first); });
      connect(config_, &ConfigSection::toolsMissing, this,
              [this](const QString& message) { _on_tools_missing(message); });
      connect(config_, &ConfigSection::logged, this,
              [this](const QString& text, const QString& level) {
                shell_.console->write(text, level);
              });
      connect(config_, &ConfigSection::configChanged, this, [this] { _persist(); });
      connect(config_, &ConfigSection::liveChanged, this, [this](bool on) { _on_live_change(on); });
      connect(config_, &ConfigSection::encoderTestRequested, this, [this] {
        if (!_running()) {
          config_->_detect_encoders(true);
        }
      });
      connect(config_, &ConfigSection::tourRequested, this, [this] { rever_tour(); });
      connect(config_, &ConfigSection::folderRequested, this,
              [this](const QString& folder) { _open_folder(folder); });
    }
  }
  host_layout->addStretch(1);
  // The videos last: with the tools located, the remembered input folder lists its videos again.
  remembered_ = {output_, frame_, watermark_, config_, videos_};

  auto* work = new QWidget(panel);
  work->setObjectName(QStringLiteral("work_column"));
  panel_layout->addWidget(work, 1);
  _build_right(work);

  shell_.sidebar->select(SECOES.front().id);
}

void MainWindow::_build_topbar(QWidget* parent, QVBoxLayout* layout) {
  auto* bar = new QWidget(parent);
  bar->setObjectName(QStringLiteral("topbar"));
  bar->setFixedHeight(38);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);

  shell_.titulo_secao = new QLabel(_rotulo(SECOES.front().id), bar);
  shell_.titulo_secao->setObjectName(QStringLiteral("section_title"));
  theme::set_role(shell_.titulo_secao, theme::Role::Title);
  shell_.titulo_secao->setFont(ui::font(20, true));
  row->addWidget(shell_.titulo_secao, 1, Qt::AlignLeft | Qt::AlignVCenter);

  shell_.ffmpeg_label = new QLabel(QStringLiteral("procurando ffmpeg…"), bar);
  shell_.ffmpeg_label->setObjectName(QStringLiteral("ffmpeg_status"));
  theme::set_role(shell_.ffmpeg_label, theme::Role::Hint);
  row->addWidget(shell_.ffmpeg_label, 0, Qt::AlignRight | Qt::AlignVCenter);

  layout->addWidget(bar);
}

void MainWindow::_build_right(QWidget* parent) {
  auto* column = new QVBoxLayout(parent);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // On a short window the preview scrolls; the progress panel, the console and the run row
  // below it always stay in view.
  shell_.work_scroll = new QScrollArea(parent);
  shell_.work_scroll->setObjectName(QStringLiteral("work_scroll"));
  shell_.work_scroll->setWidgetResizable(true);
  shell_.work_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  shell_.work_scroll->setFrameShape(QFrame::NoFrame);
  shell_.preview = new PreviewCanvas(shell_.work_scroll, PreviewCanvas::Expand::Offered);
  connect(shell_.preview, &PreviewCanvas::rectDragged, this,
          [this](const Rect& rect) { _on_rect_drag(rect); });
  connect(shell_.preview, &PreviewCanvas::watermarkDragged, this,
          [this](double fx, double fy) { watermark_->_on_wm_drag(fx, fy); });
  connect(shell_.preview, &PreviewCanvas::expandRequested, this,
          [this] { _open_preview_window(); });
  shell_.preview->setMinimumHeight(PREVIEW_MIN_HEIGHT);
  // The drag of a slider recomposes at every step; the UI thread only shows the result.
  shell_.preview->compose_in_background();
  // The render keeps such a mark as it is; the user is told where the card shows it.
  connect(shell_.preview, &PreviewCanvas::watermarkHiddenChanged, this, [this](bool hidden) {
    watermark_->set_hidden_warning(hidden);
    if (hidden) {
      shell_.console->write(WatermarkSection::hidden_warning_text(), QStringLiteral("warn"));
    }
  });
  shell_.work_scroll->setWidget(shell_.preview);
  shell_.preview->setAutoFillBackground(
      false);  // setWidget turned it on: it would fill the corners
  column->addWidget(shell_.work_scroll, 1);
  column->addSpacing(12);

  shell_.progress = new ProgressPanel(parent);
  shell_.run_outcome = new RunOutcome(shell_.progress);
  shell_.progress->layout()->addWidget(shell_.run_outcome);
  connect(shell_.run_outcome, &RunOutcome::openRequested, this,
          [this](const QString& folder) { _open_folder(folder); });
  column->addWidget(shell_.progress);
  column->addSpacing(12);

  // A flat button that reads as a link: Tab reaches it, Space, Enter and a screen reader's
  // press open the console as a click does.
  shell_.console_toggle = new QPushButton(TOGGLE_SHOW, parent);
  shell_.console_toggle->setObjectName(QStringLiteral("console_toggle"));
  shell_.console_toggle->setFlat(true);
  shell_.console_toggle->setFocusPolicy(Qt::TabFocus);  // a click leaves the focus where it was
  shell_.console_toggle->setAutoDefault(true);  // Enter as well as Space, outside a dialog too
  shell_.console_toggle->setCursor(Qt::PointingHandCursor);
  shell_.console_toggle->setAccessibleName(QStringLiteral("Ver detalhes técnicos"));
  connect(shell_.console_toggle, &QPushButton::clicked, this, [this] { _toggle_console(); });
  column->addWidget(shell_.console_toggle, 0, Qt::AlignLeft);
  column->addSpacing(10);

  shell_.console_wrap = new QWidget(parent);
  shell_.console_wrap->setObjectName(QStringLiteral("console_wrap"));
  auto* wrap = new QVBoxLayout(shell_.console_wrap);
  wrap->setContentsMargins(0, 0, 0, 12);
  shell_.console = new LogConsole(shell_.console_wrap, 150);
  wrap->addWidget(shell_.console);
  shell_.console_wrap->hide();
  console_visivel_ = false;
  column->addWidget(shell_.console_wrap);

  auto* actions = new QWidget(parent);
  actions->setObjectName(QStringLiteral("action_row"));
  actions->setFixedHeight(42);
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  shell_.btn_start =
      action_button(actions, QStringLiteral("run_start"), QStringLiteral("Iniciar Renderização"));
  shell_.btn_start->setProperty("accent", true);
  connect(shell_.btn_start, &QPushButton::clicked, this, [this] { _start(); });
  row->addWidget(shell_.btn_start, 1);
  shell_.btn_pause = action_button(actions, QStringLiteral("run_pause"), QStringLiteral("Pausar"));
  shell_.btn_pause->setFixedWidth(120);
  shell_.btn_pause->setEnabled(false);
  connect(shell_.btn_pause, &QPushButton::clicked, this, [this] { _toggle_pause(); });
  row->addWidget(shell_.btn_pause);
  shell_.btn_cancel =
      action_button(actions, QStringLiteral("run_cancel"), QStringLiteral("Cancelar"));
  shell_.btn_cancel->setFixedWidth(120);
  shell_.btn_cancel->setProperty("destructive", true);
  shell_.btn_cancel->setEnabled(false);
  connect(shell_.btn_cancel, &QPushButton::clicked, this, [this] { _cancel(); });
  row->addWidget(shell_.btn_cancel);
  column->addWidget(actions);
}

// A hidden, transparent frame in the section panel registered under `id`; its layout is a
// QVBoxLayout without margins into which the section's builder adds its cards.
QWidget* MainWindow::_secao(const QString& id) {
  auto* frame = new QWidget(shell_.section_host);
  frame->setObjectName(QStringLiteral("secao_") + id);
  frame->setAccessibleName(_rotulo(id));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  frame->hide();
  qobject_cast<QVBoxLayout*>(shell_.section_host->layout())->addWidget(frame);
  shell_.secoes.emplace_back(id, frame);
  return frame;
}

// Never touches the navigation bar: the caller keeps it in step.
void MainWindow::_show_section(const QString& id) {
  shell_.titulo_secao->setText(_rotulo(id));
  for (const auto& [frame_id, frame] : shell_.secoes) {
    frame->setVisible(frame_id == id);
  }
  shell_.section_panel->verticalScrollBar()->setValue(0);
}

void MainWindow::_toggle_console() {
  console_visivel_ = !console_visivel_;
  shell_.console_wrap->setVisible(console_visivel_);
  shell_.console_toggle->setText(console_visivel_ ? TOGGLE_HIDE : TOGGLE_SHOW);
  shell_.console_toggle->setAccessibleName(console_visivel_
                                               ? QStringLiteral("Ocultar detalhes técnicos")
                                               : QStringLiteral("Ver detalhes técnicos"));
}

void MainWindow::abrir_console() {
  if (!console_visivel_) {
    _toggle_console();
  }
}

// A tool search started: "procurando ffmpeg…", and the start button disabled until tools
// are known.
void MainWindow::_on_search_started() {
  show_status(shell_.ffmpeg_label, QStringLiteral("procurando ffmpeg…"), "");
  if (!config_->tools()) {
    shell_.btn_start->setEnabled(false);
  }
}

// Tools found: the status reads ready and, unless a batch runs, the start button is enabled
// and a silent encoder test starts; with the `first` tools, the videos already listed get
// their thumbnails and sample still.
void MainWindow::_on_tools_found(bool first) {
  show_status(shell_.ffmpeg_label, QStringLiteral("● pronto para renderizar"), "ok");
  shell_.btn_start->setEnabled(!_running());
  if (!_running()) {
    config_->_detect_encoders(false);
  }
  videos_->set_tools(config_->tools());
  if (first) {
    videos_->_on_tools_arrived();
  }
  _release_startup_lines();
}

// No tools: the status and the console say what is missing; the start button stays disabled.
void MainWindow::_on_tools_missing(const QString& message) {
  show_status(shell_.ffmpeg_label, QStringLiteral("● falta instalar o ffmpeg"), "error");
  shell_.console->write(message, QStringLiteral("error"));
  shell_.btn_start->setEnabled(false);
  _release_startup_lines();
}

// A console line of the start-up: written now once the first tool search has answered, else
// held until its answer, which comes first in the console as it did before the search ran on
// a worker.
void MainWindow::_startup_line(const QString& text, const QString& level) {
  if (tools_answered_) {
    shell_.console->write(text, level);
  } else {
    startup_lines_.emplace_back(text, level);
  }
}

// The held start-up lines, in order, after the search's own line; later lines go straight in.
void MainWindow::_release_startup_lines() {
  tools_answered_ = true;
  for (const auto& [text, level] : std::exchange(startup_lines_, {})) {
    shell_.console->write(text, level);
  }
}

// The folder is made with its parents first.
void MainWindow::_open_folder(const QString& folder) {
  try {
    // mkpath also succeeds when the folder already exists, so only a real failure to create it
    // leads to the error. Both throws end in the one box below.
    if (!QDir().mkpath(folder)) {
      throw std::runtime_error(
          QStringLiteral("não consegui criar a pasta %1").arg(folder).toStdString());
    }
    // The path is made absolute first, as a file URL built from a relative path would not name a
    // definite place.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(folder).absolutePath()))) {
      throw std::runtime_error(
          QStringLiteral("nenhum gerenciador de arquivos abriu %1").arg(folder).toStdString());
    }
  } catch (const std::exception& error) {
    // toStdString wrote the message as UTF-8, so it is read back with fromUtf8 to keep accents and
    // folder names intact.
    error_box(this, QStringLiteral("Pasta"),
              QStringLiteral("Não consegui abrir:\n") + QString::fromUtf8(error.what()));
  }
}

void MainWindow::rever_tour() {
  try {
    abrir_sempre(this, this, &MainWindow::_show_section);
  } catch (...) {
    // The window goes on without a tour.
  }
}

void MainWindow::_abrir_tour_se_primeira_vez() {
  try {
    abrir_se_primeira_vez(this, this, &MainWindow::_show_section);
  } catch (...) {
    // The window goes on without a tour.
  }
}

void MainWindow::_checar_atualizacao() {
  try {
    checar_e_mostrar(this);
  } catch (...) {
    // No network, no notice: nothing to tell the user.
  }
}

// Makes the whole window a drop target for the videos section and tells the user so.
void MainWindow::_ativar_arrastar() {
  if (DropTarget* target = ativar(this)) {
    connect(target, &DropTarget::dropStarted, videos_, &VideosSection::_on_drop_started);
    connect(target, &DropTarget::dropped, this,
            [this](const QStringList& videos, const QString& base) {
              if (videos_->_on_arquivos_soltos(videos, base)) {
                shell_.sidebar->select(SECOES.front().id);  // where the list just loaded shows
              }
            });
    _startup_line(
        QStringLiteral("Dica: você pode arrastar vídeos ou pastas direto para esta janela."),
        QStringLiteral("info"));
  }
}

}  // namespace cadrilumen::ui
