// The configuration section's cards, the tool search and the encoder test.
#include "ui/sections/config_section.h"

#include "core/batch.h"
#include "core/log_text.h"
#include "core/models.h"
#include "media/encoders.h"
#include "media/process.h"
#include "settings/settings.h"
#include "theme/theme.h"
#include "ui/widgets/basics.h"
#include "ui/worker_threads.h"
#include "version/version.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMetaObject>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace cadrilumen::ui {

namespace {

// A neutral button whose hover is the accent ("Procurar de novo", "Testar encoders de novo").
QPushButton* soft_button(QWidget* parent, const QString& text, int height) {
  auto* button = new QPushButton(text, parent);
  theme::set_role(button, theme::Role::Soft);
  button->setFixedHeight(height);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// The remembered working encoders: the comma-separated pieces that name a known encoder, in
// order.
QStringList known_encoders(const QString& stored) {
  QStringList ids;
  for (const QString& piece : stored.split(QLatin1Char(','))) {
    // The id is compared with the entry get() returns, so an unknown name is not accepted under
    // another encoder's entry. If only "a" and "c" are known, "a,b,,c" gives a and c. Pieces are
    // not trimmed, and duplicates are kept.
    if (!piece.isEmpty() && encoders::get(piece).id == piece) {
      ids.append(piece);
    }
  }
  return ids;
}

bool is_gpu(const QString& id) {
  const encoders::Encoder& encoder = encoders::get(id);
  return encoder.id == id && encoder.gpu;
}

}  // namespace

// The threads of the tool search and the encoder test. Each reports through deliver(), which
// lets a report through only while the window lives: the window's destructor closes the gate
// (_release_tool_workers), kills the ffmpeg a thread still waits for and joins the threads, so
// neither the window nor the program's exit waits for ffmpeg's time-out.
struct ConfigSection::ToolWorkers {
  using Worker = WorkerThread;
  // The answer of one tool search.
  struct Answer {
    int generation = 0;
    std::optional<FFmpegTools> found;
    QString missing;  // the message when nothing was found
  };

  // Runs `report` unless the window is gone; `report` may use the section and the queue.
  void deliver(const std::function<void()>& report) {
    // The lock is held for the whole report, so close() cannot shut the gate while a report is
    // using the section. The mutex is not recursive: a report that called deliver() or
    // take_answers() would deadlock.
    const std::lock_guard lock(mutex);
    if (open) {
      report();
    }
  }

  // Runs `work(*this)` on a new thread, unless closed (UI thread).
  template <typename Work>
  void spawn(Work work) {
    reap_ended(workers);
    // close() stops `children` for good, so work asked for afterwards is dropped without starting
    // a thread.
    if (children.stopped()) {
      return;
    }
    // The flag is shared because the thread sets it while the entry in `workers` is used to see
    // whether the thread has ended.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, work = std::move(work), done]() mutable {
      // Ties the processes started on this thread to `children`, which is how close() can end an
      // ffmpeg that the work is waiting for.
      const ChildStop::Scope scope(children);
      // An exception that left a thread's function would terminate the program.
      try {
        work(*this);
      } catch (...) {
        // Nothing to report: the window keeps its last state.
      }
      // Set as the last step, so joining a thread whose flag is true takes no noticeable time.
      done->store(true);
    });
    workers.push_back({std::move(thread), std::move(done)});
  }

  // No report gets through from now on; the threads' children are killed and the threads
  // joined (UI thread, from the window's destructor).
  void close() {
    {
      // The lock is released before the joins below: a worker waiting in deliver() needs the mutex
      // to get through and end, so joining while holding it would deadlock.
      const std::lock_guard lock(mutex);
      open = false;
    }
    // The children are stopped before the joins, since a join would otherwise wait as long as
    // ffmpeg does. Calling close() again does no harm, because the worker list is empty by then.
    children.stop();
    for (Worker& worker : workers) {
      worker.thread.join();
    }
    workers.clear();
  }

  // The answers put there through deliver(), oldest first (UI thread).
  std::vector<Answer> take_answers() {
    const std::lock_guard lock(mutex);
    // Takes the whole list and leaves an empty one, so an answer is handled once even when several
    // wake-up calls are queued.
    return std::exchange(answers, {});
  }

  std::mutex mutex;
  bool open = true;             // guarded by mutex
  std::vector<Answer> answers;  // guarded by mutex
  std::vector<Worker> workers;  // UI thread only
  ChildStop children;
};

namespace {

// `workers`, created on first use.
ConfigSection::ToolWorkers& ensure(std::shared_ptr<ConfigSection::ToolWorkers>& workers) {
  if (!workers) {
    workers = std::make_shared<ConfigSection::ToolWorkers>();
  }
  return *workers;
}

}  // namespace

ConfigSection::ConfigSection(QWidget* parent, EventQueue& events)
    : QWidget(parent), events_(events) {
  Card* help = add_card(this, QStringLiteral("Ajuda"));
  btn_tour_ = soft_button(help->body(), QStringLiteral("Rever o tutorial"), 32);
  connect(btn_tour_, &QPushButton::clicked, this, [this] { emit tourRequested(); });
  help->body_layout()->addWidget(btn_tour_);
  help->body_layout()->addSpacing(8);
  add_hint(help->body_layout(), help->body(),
           QStringLiteral("%1  ·  versão %2")
               .arg(QString::fromUtf8(APP_NAME), QString::fromUtf8(VERSION)));

  Card* tools = add_card(this, QStringLiteral("ffmpeg"),
                         QStringLiteral("O motor que renderiza. O app procura sozinho; informe a "
                                        "pasta só se ele não achar."));
  QVBoxLayout* tools_body = tools->body_layout();
  tools_body->setSpacing(0);
  ffmpeg_info_ = add_hint(tools_body, tools->body(), {}, true);
  ffmpeg_info_->setObjectName(QStringLiteral("ffmpeg_info"));
  ffmpeg_info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  tools_body->addSpacing(10);
  ffmpeg_row_ =
      new PathRow(tools->body(), QStringLiteral("Pasta dos binários (opcional)"), PathMode::Folder);
  connect(ffmpeg_row_, &PathRow::committed, this, [this] { _changed(); });
  tools_body->addWidget(ffmpeg_row_);
  tools_body->addSpacing(10);
  btn_find_ffmpeg_ = soft_button(tools->body(), QStringLiteral("Procurar de novo"), 28);
  // Called without a folder, so the search uses the one typed in the row above.
  connect(btn_find_ffmpeg_, &QPushButton::clicked, this, [this] { _init_ffmpeg(); });
  tools_body->addWidget(btn_find_ffmpeg_);

  Card* performance = add_card(this, QStringLiteral("Desempenho"));
  QVBoxLayout* perf_body = performance->body_layout();
  perf_body->setSpacing(0);
  auto* encoder_label = new QLabel(QStringLiteral("Encoder de vídeo"), performance->body());
  theme::set_role(encoder_label, theme::Role::Secondary);
  encoder_label->setFont(ui::font(theme::SIZE_SMALL, true));
  perf_body->addWidget(encoder_label);
  perf_body->addSpacing(6);
  opt_encoder_ = new QComboBox(performance->body());
  opt_encoder_->setObjectName(QStringLiteral("opt_encoder"));
  theme::set_role(opt_encoder_, theme::Role::Strong);
  opt_encoder_->setAccessibleName(QStringLiteral("Encoder de vídeo"));
  // Added before the signal is connected: the first item of an empty combo box changes its current
  // index, and the handler would then run while encoder_info_ is still null.
  opt_encoder_->addItem(QStringLiteral("Detectando…"));
  opt_encoder_->setFixedHeight(32);
  connect(opt_encoder_, &QComboBox::currentIndexChanged, this,
          [this](int) { _on_encoder_change(); });
  perf_body->addWidget(opt_encoder_);
  perf_body->addSpacing(6);
  encoder_info_ = add_hint(perf_body, performance->body(), {});
  encoder_info_->setObjectName(QStringLiteral("encoder_info"));
  perf_body->addSpacing(6);
  btn_test_encoders_ =
      soft_button(performance->body(), QStringLiteral("Testar encoders de novo"), 28);
  connect(btn_test_encoders_, &QPushButton::clicked, this, [this] { emit encoderTestRequested(); });
  perf_body->addWidget(btn_test_encoders_);
  perf_body->addSpacing(12);
  sl_workers_ = new SliderField(performance->body(), QStringLiteral("Renderizações simultâneas"), 1,
                                BatchRunner::MAX_WORKERS, 2);
  connect(sl_workers_, &SliderField::valueCommitted, this, [this] { _changed(); });
  perf_body->addWidget(sl_workers_);
  perf_body->addSpacing(8);
  add_hint(perf_body, performance->body(),
           QStringLiteral("O ffmpeg já usa vários núcleos por vídeo. Mais de 2 ao "
                          "mesmo tempo raramente acelera, e deixa a máquina "
                          "pesada."));
  perf_body->addSpacing(10);
  chk_live_ =
      check_box(performance->body(), QStringLiteral("Mostrar o vídeo rodando no preview"), true);
  // toggled also fires when load() sets the box from code; syncing_ keeps that from being reported
  // as the user's change.
  connect(chk_live_, &QCheckBox::toggled, this, [this](bool on) {
    if (!syncing_) {
      emit liveChanged(on);
    }
  });
  perf_body->addWidget(chk_live_);

  Card* files = add_card(this, QStringLiteral("Arquivos do programa"));
  config_path_label_ = add_hint(files->body_layout(), files->body(), {}, true);
  config_path_label_->setObjectName(QStringLiteral("config_path"));
  // Selectable text is laid out as a text document, not by the font's metrics: the label is
  // made selectable before its height is measured from the text.
  config_path_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  set_wrapped(config_path_label_, QDir::toNativeSeparators(config_dir()));
  files->body_layout()->addSpacing(8);
  btn_open_config_ = new QPushButton(QStringLiteral("Abrir pasta de configurações"), files->body());
  btn_open_config_->setFixedHeight(28);
  btn_open_config_->setCursor(Qt::PointingHandCursor);
  connect(btn_open_config_, &QPushButton::clicked, this,
          [this] { emit folderRequested(config_dir()); });
  files->body_layout()->addWidget(btn_open_config_);
  redirect_wheel(opt_encoder_);
}

ConfigSection::~ConfigSection() {
  // Must happen while the members still exist, because the search threads hold `this` and the
  // encoder test holds a reference to the queue.
  _release_tool_workers();
}

void ConfigSection::load(const AppSettings& s) {
  // The controls' handlers check syncing_ and stay silent while it is true. The guard restores the
  // earlier value on every way out, exceptions included.
  const QScopedValueRollback guard(syncing_, true);
  sl_workers_->set(s.workers);
  ffmpeg_row_->set(s.ffmpeg_dir);
  // The tested encoders and the preference are set before the menu is refilled, because its
  // entries and its selection are computed from them.
  encoders_ok_ = known_encoders(s.encoders_ok);
  encoder_pref_ = s.encoder.isEmpty() ? QStringLiteral("auto") : s.encoder;
  _refresh_encoder_menu();
  chk_live_->setChecked(s.live_preview);
}

void ConfigSection::store(AppSettings& s) const {
  s.workers = workers();
  s.ffmpeg_dir = ffmpeg_row_->get();
  s.encoders_ok = encoders_ok_.join(QLatin1Char(','));
  // Takes what the menu shows, not encoder_pref_: a preference without a menu entry is stored as
  // "auto".
  s.encoder = _encoder_choice();
  s.live_preview = chk_live_->isChecked();
}

int ConfigSection::workers() const {
  // The slider's value is cut, not rounded, to a whole number: 2.9 would give 2.
  return static_cast<int>(std::trunc(sl_workers_->get()));
}

void ConfigSection::_changed() {
  if (!syncing_) {
    emit configChanged();
  }
}

void ConfigSection::_init_ffmpeg(const std::optional<QString>& dir) {
  const QString folder = dir ? dir->trimmed() : ffmpeg_row_->get();
  // Numbers the search so that its answer can be recognised. If search 2 starts while search 1
  // runs, the answer carrying 1 no longer matches search_gen_ and is dropped.
  const int generation = ++search_gen_;
  searching_ = true;
  emit searchStarted();
  // Everything the search reads from the application and the environment is read here.
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Empty entries are skipped: with ":" as the separator, "/usr/bin::/bin" gives two folders.
  const QStringList path_dirs =
      env.value(QStringLiteral("PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts);
#ifdef Q_OS_WIN
  constexpr bool windows = true;
#else
  constexpr bool windows = false;
#endif
  const QStringList candidates = _candidate_dirs(_app_dir(), env, windows);
  // The work gets copies of everything it needs, so the thread reads no widget or member. It uses
  // `this` only inside deliver(), where the section is known to be alive.
  ensure(tool_workers_)
      .spawn([this, generation, folder, candidates, path_dirs,
              timeout = version_timeout_](ToolWorkers& workers) {
        std::optional<FFmpegTools> found;
        QString missing;
        // Both kinds of failure become a message, so a search that fails still sends an answer and
        // searching_ can be cleared.
        try {
          found = _find_tools_in(folder, candidates, path_dirs, timeout);
        } catch (const FFmpegNotFound& error) {
          missing = error.message();
        } catch (const std::exception& error) {
          missing = QString::fromUtf8(error.what());
        }
        // The answer waits under the workers' lock; the queued call only wakes the UI thread.
        workers.deliver([&] {
          workers.answers.push_back({generation, found, missing});
          // The section is the call's context, so Qt runs it on the section's thread and discards
          // it if the section is destroyed first. When two answers are waiting, the first call
          // handles both in order and the second finds none.
          QMetaObject::invokeMethod(
              this,
              [this] {
                for (const ToolWorkers::Answer& answer : tool_workers_->take_answers()) {
                  _on_tools_searched(answer.generation, answer.found, answer.missing);
                }
              },
              Qt::QueuedConnection);
        });
      });
}

void ConfigSection::_on_tools_searched(int generation, const std::optional<FFmpegTools>& found,
                                       const QString& missing) {
  if (generation != search_gen_) {
    return;  // a newer search answers instead
  }
  searching_ = false;
  // A failed search leaves tools_ untouched, so tools found earlier remain available through
  // tools().
  if (!found) {
    set_wrapped(ffmpeg_info_, missing);
    emit toolsMissing(missing);
    return;
  }
  // Must be read before the assignment below, after which tools_ always has a value.
  const bool first = !tools_.has_value();
  tools_ = *found;
  const QString version = ffmpeg_short_version(found->version);
  set_wrapped(ffmpeg_info_, QStringLiteral("ffmpeg %1\n%2").arg(version, found->ffmpeg));
  emit logged(QStringLiteral("ffmpeg encontrado: ") + version, QStringLiteral("ok"));
  emit toolsFound(first);
}

void ConfigSection::_detect_encoders(bool log) {
  if (!tools_ || detecting_) {
    return;
  }
  // The remembered list was right on an earlier day: a driver or card may have changed since.
  if (encoders_tested_ && !log) {
    _update_encoder_info();
    return;
  }
  // Cleared only by _on_encoders_detected(), so the answer has to travel through the queue and the
  // window's pump before another test can start.
  detecting_ = true;
  if (log) {
    emit logged(QStringLiteral("Testando encoders de vídeo…"), QStringLiteral("info"));
  }
  // The tools are copied, so a search that replaces tools_ meanwhile does not affect a running
  // test. The queue is only a reference, used inside deliver() so that it is not touched after the
  // gate closes.
  ensure(tool_workers_).spawn([tools = *tools_, log, &events = events_](ToolWorkers& workers) {
    QStringList found;
    try {
      found = encoders::detect(tools);
    } catch (...) {
      // A test that throws still answers, with the CPU encoder alone; without an answer detecting_
      // would stay true and block later tests.
      found = {encoders::CPU().id};
    }
    workers.deliver([&] { events.put(EncodersDetected{found, log}); });
  });
}

void ConfigSection::_release_tool_workers() {
  if (tool_workers_) {
    tool_workers_->close();
  }
}

void ConfigSection::_on_encoders_detected(const QStringList& found, bool log) {
  detecting_ = false;
  encoders_tested_ = true;
  // From here on the list has at least one encoder, even when the test reports none.
  encoders_ok_ = found.isEmpty() ? QStringList{encoders::CPU().id} : found;
  _refresh_encoder_menu();
  // Emitted for silent tests too, so that the new list can be saved; only the console line below
  // depends on `log`.
  emit configChanged();
  if (!log) {
    return;
  }
  const bool gpu = std::any_of(encoders_ok_.cbegin(), encoders_ok_.cend(), is_gpu);
  QString line = QStringLiteral("Encoders disponíveis: ") + encoders_ok_.join(QStringLiteral(", "));
  if (gpu) {
    // The active encoder is worked out from the menu's selection, so this relies on the refill
    // above having taken place.
    line += QStringLiteral(" — usando ") + _active_encoder().id;
  }
  emit logged(line, gpu ? QStringLiteral("ok") : QStringLiteral("info"));
}

// The automatic entry comes first, then the tested encoders in their order, then the CPU if it is
// not among them. An empty list gives two entries, automatic and CPU; one GPU encoder alone gives
// three.
std::vector<std::pair<QString, QString>> ConfigSection::_encoder_labels() const {
  std::vector<std::pair<QString, QString>> labels{{AUTO_LABEL, QStringLiteral("auto")}};
  const QStringList ids = encoders_ok_.isEmpty() ? QStringList{encoders::CPU().id} : encoders_ok_;
  for (const QString& id : ids) {
    labels.emplace_back(encoders::get(id).label, id);
  }
  if (!ids.contains(encoders::CPU().id)) {
    labels.emplace_back(encoders::CPU().label, encoders::CPU().id);
  }
  return labels;
}

QString ConfigSection::_encoder_choice() const {
  const QString shown = opt_encoder_->currentText();
  // The menu items carry only their text, so the id is found again by label and the first match
  // wins. A text outside the list, such as "Detectando…" before the first refill, falls through to
  // "auto".
  for (const auto& [label, id] : _encoder_labels()) {
    if (label == shown) {
      return id;
    }
  }
  return QStringLiteral("auto");
}

const encoders::Encoder& ConfigSection::_active_encoder() const {
  return encoders::resolve(_encoder_choice(), encoders_ok_);
}

void ConfigSection::_refresh_encoder_menu() {
  {
    // Clearing and refilling change the current index, and _on_encoder_change() would then
    // overwrite encoder_pref_ with whatever is selected halfway through.
    const QSignalBlocker quiet(opt_encoder_);
    opt_encoder_->clear();
    // Stays on the automatic entry when the preferred encoder is not in the list. encoder_pref_
    // itself is not changed, so a later test that finds that encoder selects it again.
    QString shown = AUTO_LABEL;
    for (const auto& [label, id] : _encoder_labels()) {
      opt_encoder_->addItem(label);
      if (id == encoder_pref_) {
        shown = label;
      }
    }
    opt_encoder_->setCurrentText(shown);
  }
  _update_encoder_info();
}

void ConfigSection::_update_encoder_info() {
  const encoders::Encoder& active = _active_encoder();
  if (active.gpu) {
    set_wrapped(
        encoder_info_,
        QStringLiteral("Usando %1. Na medição interna a GPU ficou ~3,8× mais rápida que a CPU, com "
                       "arquivo e qualidade equivalentes. Se falhar num vídeo, o app refaz na CPU "
                       "sozinho.")
            .arg(active.id));
    return;
  }
  // The CPU is in use here, so a GPU encoder in the list means a faster choice is there to switch
  // to; the hint says so instead of reporting that none passed.
  const bool gpu_here = std::any_of(encoders_ok_.cbegin(), encoders_ok_.cend(), is_gpu);
  set_wrapped(encoder_info_,
              QStringLiteral("Usando a CPU. ") +
                  (gpu_here ? QStringLiteral("Há placa de vídeo disponível aqui — trocar "
                                             "acelera bastante.")
                            : QStringLiteral("Nenhuma placa compatível passou no teste "
                                             "nesta máquina.")));
}

void ConfigSection::_on_encoder_change() {
  if (syncing_) {
    return;
  }
  // The preference is updated before the signal goes out, so a listener that reads encoder_pref()
  // gets the new choice.
  encoder_pref_ = _encoder_choice();
  _update_encoder_info();
  emit configChanged();
}

}  // namespace cadrilumen::ui
