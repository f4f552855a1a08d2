// The main window's run control: "Iniciar Renderização" turns the controls into a batch (the
// pictures resolved by the same planner as `cadrilumen-editor render`), "Pausar"/"Retomar"
// and "Cancelar" steer the running one.
#include "core/paths.h"
#include "core/scanner.h"
#include "media/encoders.h"
#include "run/planner.h"
#include "run/run_inputs.h"
#include "run/run_plan.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/run_outcome.h"
#include "ui/sections/config_section.h"
#include "ui/sections/frame_section.h"
#include "ui/sections/output_section.h"
#include "ui/sections/videos_section.h"
#include "ui/widgets/askname.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/console.h"
#include "ui/widgets/videolist.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>

#include <cmath>
#include <functional>
#include <memory>

namespace cadrilumen::ui {

namespace {

// Shared by _toggle_pause and _set_running, so both write the same wording on the one pause
// button.
const QString PAUSE_TEXT = QStringLiteral("Pausar");
const QString RESUME_TEXT = QStringLiteral("Retomar");

// A refusal of the planner as the window words it.
void show_refusal(QWidget* parent, const RunInputError& error) {
  switch (error.kind()) {
    case RunInputError::Kind::NothingToDo:
      warning_box(parent, QStringLiteral("Nada a fazer"),
                  QStringLiteral("Escolha uma moldura ou ative a marca d'água antes de "
                                 "renderizar."));
      break;
    case RunInputError::Kind::FrameOpaque:
      error_box(parent, QStringLiteral("A moldura cobriria o vídeo"),
                QStringLiteral("Essa moldura não tem área transparente, então ela taparia o "
                               "vídeo por completo — a saída teria só a imagem da moldura e o "
                               "áudio.\n\nMarque “Recortar a janela na moldura” para o app "
                               "abrir o buraco do vídeo, ou use um PNG já vazado."));
      break;
    case RunInputError::Kind::MarkTextEmpty:
      warning_box(parent, QStringLiteral("Marca d'água"),
                  QStringLiteral("Digite o texto da marca d'água."));
      break;
    case RunInputError::Kind::MarkTextFailed:
      error_box(parent, QStringLiteral("Marca d'água"),
                QStringLiteral("Não consegui gerar o texto:\n") + error.message());
      break;
    case RunInputError::Kind::MarkImageMissing:
      warning_box(parent, QStringLiteral("Marca d'água"),
                  QStringLiteral("Escolha a imagem da marca d'água."));
      break;
    default:
      error_box(parent, QStringLiteral("Renderização"), error.message());
      break;
  }
}

}  // namespace

// Nothing without tools or while a batch runs or starts. The planning probes the pictures (a child
// process), so it runs on the planning worker and the start goes on in _start_planned.
void MainWindow::_start() {
  if (!config_->tools() || _running() || starting_) {
    return;
  }
  starting_ = true;
  auto not_planning = qScopeGuard([this] { starting_ = false; });
  std::function<PlannedRun()> plan = _build_render_settings();
  if (!plan || closing_) {
    return;
  }
  not_planning.dismiss();
  planning_.submit<PlannedRun>(std::move(plan), this,
                               [this](PlannedRun planned) { _start_planned(std::move(planned)); });
}

// The rest of the start, back on the UI thread: the refusal or the questions, and the run.
void MainWindow::_start_planned(PlannedRun planned) {
  const auto over = qScopeGuard([this] { starting_ = false; });
  if (closing_ || !config_->tools()) {
    return;  // the window is going, or the tools went meanwhile: nothing starts
  }
  if (planned.refused) {
    show_refusal(this, *planned.refused);
    return;
  }
  if (planned.failure) {
    error_box(this, QStringLiteral("Renderização"),
              QStringLiteral("Erro inesperado ao preparar a renderização") +
                  (planned.failure->isEmpty() ? QStringLiteral(".")
                                              : QStringLiteral(":\n") + *planned.failure));
    return;
  }
  for (const LogEntry& note : planned.notes) {
    shell_.console->write(note.text, note.level);
  }
  RenderSettings& settings = *planned.settings;
  const QStringList videos = videos_->list().selected();
  if (videos.isEmpty()) {
    info_box(this, QStringLiteral("Nenhum vídeo selecionado"),
             QStringLiteral("Marque pelo menos um vídeo na lista."));
    return;
  }
  if (_output_inside_input(settings.output_dir, videos)) {
    return;
  }
  const std::optional<QString> destination = _resolve_output(settings.output_dir);
  if (!destination) {
    return;
  }
  settings.output_dir = *destination;

  const QString root = videos_->input_root().value_or(settings.input_dir);
  std::vector<Job> jobs = build_jobs_from_files(videos, root, *destination, settings.skip_existing);
  const auto skipped = static_cast<int>(std::count_if(
      jobs.begin(), jobs.end(), [](const Job& job) { return job.status == JobStatus::SKIPPED; }));
  if (skipped > 0) {
    const Answer answer =
        ask_yes_no_cancel(this, QStringLiteral("Vídeos já editados"),
                          QStringLiteral("%1 de %2 vídeo(s) já existem na pasta de saída.\n\n"
                                         "SIM — editar de novo, sobrescrevendo os antigos\n"
                                         "NÃO — pular esses e processar só o resto\n"
                                         "CANCELAR — não fazer nada")
                              .arg(skipped)
                              .arg(jobs.size()));
    if (answer == Answer::Cancel) {
      return;
    }
    if (answer == Answer::Yes) {
      jobs = build_jobs_from_files(videos, root, *destination, false);
      shell_.console->write(QStringLiteral("Reeditando %1 vídeo(s) já processado(s).").arg(skipped),
                            QStringLiteral("warn"));
    }
  }
  if (std::none_of(jobs.begin(), jobs.end(),
                   [](const Job& job) { return job.status == JobStatus::PENDING; })) {
    info_box(this, QStringLiteral("Nada a fazer"),
             QStringLiteral("Todos os vídeos selecionados já foram editados."));
    return;
  }

  live_.preview_seq.clear();
  for (const Job& job : jobs) {
    if (job.status == JobStatus::PENDING) {
      live_.preview_seq.append(job.src);
    }
  }
  live_.preview_i = 0;
  restore_frame_ = live_.sample_frame;
  output_->set_last_output(*destination);
  _persist();
  shell_.console->write(
      QStringLiteral("Salvando em: %1").arg(QDir::toNativeSeparators(*destination)),
      QStringLiteral("accent"));

  if (run_->start(*config_->tools(), std::move(jobs), std::move(settings))) {
    _set_running(true);
  }
}

// True, after an error box and a console line, when `output` is the input folder or the
// folder of one of `videos`, or lies inside one.
bool MainWindow::_output_inside_input(const QString& output, const QStringList& videos) {
  // The remembered input folder is scanned again at the next start, and each video's own folder
  // may be: outputs in either would be listed, ticked, and framed a second time.
  QStringList inputs;
  if (videos_->input_root()) {
    inputs.append(*videos_->input_root());
  }
  for (const QString& video : videos) {
    inputs.append(QFileInfo(video).absolutePath());
  }
  inputs.removeDuplicates();
  for (const QString& input : std::as_const(inputs)) {
    if (paths::lies_inside(output, input)) {
      QString text = output_inside_input_text(QDir::toNativeSeparators(input));
      text[0] = text[0].toUpper();
      shell_.console->write(text + QLatin1Char('.'), QStringLiteral("error"));
      error_box(this, QStringLiteral("Pasta de saída"),
                text + QStringLiteral(".\n\nEscolha uma pasta de saída fora da pasta dos vídeos."));
      return true;
    }
  }
  return false;
}

// The frame and the mark are resolved as the render command resolves them.
std::function<PlannedRun()> MainWindow::_build_render_settings() {
  const QString output = output_->output_folder();
  if (output.isEmpty()) {
    warning_box(this, QStringLiteral("Pasta de saída"),
                QStringLiteral("Escolha onde salvar os vídeos."));
    return {};
  }
  // Every control into the record, which the planner reads as the command line reads a preset.
  _persist();
  RunRequest request{settings_, {}, std::nullopt};
  if (const QString frame = frame_->frame_path(); !frame.isEmpty() && QFileInfo(frame).isFile()) {
    // Analysed when it was picked; the sliders hold its window. The file may be deleted before
    // the planning worker reads it (on Windows it may even be listed here while a deletion
    // waits for another program's read): the planner looks again.
    request.frame = PictureFrame{
        .path = paths::absolute(frame),
        .analysed = FrameShape{frame_->canvas_size(), frame_->has_alpha().value_or(true)},
        .gone_means_none = true};
  }
  // Noted here and then on the worker, one after the other.
  auto notes = std::make_shared<std::vector<LogEntry>>();
  PlanningDoor door;
  door.note = [notes](const LogEntry& line) { notes->push_back(line); };
  auto planner = std::make_shared<RunPlanner>(std::move(request), std::move(door));
  try {
    planner->resolve_pictures();
  } catch (const RunInputError& error) {
    show_refusal(this, error);
    return {};
  }
  const BatchPlace place{videos_->input_root().value_or(QDir::homePath()), paths::absolute(output),
                         output_->skip_existing(), config_->workers()};
  // The pictures as ffmpeg will read them; ffprobe may run for a looped one.
  return
      [planner, notes, place, encoder = config_->_active_encoder().id, tools = config_->tools()] {
        PlannedRun planned;
        try {
          planned.settings = planner->batch_settings(tools, place, [&encoder] { return encoder; });
          planned.notes = std::move(*notes);
        } catch (const RunInputError& error) {
          planned.refused = error;
        } catch (const std::exception& error) {
          planned.failure = QString::fromUtf8(error.what());
        } catch (...) {
          planned.failure = QString();
        }
        return planned;
      };
}

std::optional<QString> MainWindow::_resolve_output(const QString& base) {
  if (!output_->session_folder()) {
    return base;
  }
  const QDateTime now = QDateTime::currentDateTime();
  AskName ask(this, QStringLiteral("Pasta desta edição"),
              QStringLiteral("Os vídeos vão para uma subpasta com este nome, dentro da pasta de "
                             "saída. Assim as edições anteriores ficam preservadas."),
              run_folder_suggestion(now), QStringLiteral("Renderizar"));
  const std::optional<QString> answer = ask.get_input();
  if (!answer) {
    return std::nullopt;
  }
  const QString name = run_folder_name(*answer, now);
  const QString destination = QDir(base).filePath(name);
  const QDir folder(destination);
  if (QFileInfo(destination).isDir() &&
      !folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    if (!ask_yes_no(this, QStringLiteral("Pasta já existe"),
                    QStringLiteral("Já existe uma pasta “%1” com arquivos dentro.\n\nContinuar "
                                   "mesmo assim? Arquivos de mesmo nome podem ser sobrescritos.")
                        .arg(name))) {
      return std::nullopt;
    }
  }
  return destination;
}

void MainWindow::_toggle_pause() {
  if (!_running()) {
    return;
  }
  run_->toggle_pause();
  const bool paused = run_->paused();
  shell_.btn_pause->setText(paused ? RESUME_TEXT : PAUSE_TEXT);
  shell_.progress->set_paused(paused);
  shell_.run_outcome->batch_paused(paused);
}

void MainWindow::_cancel() {
  if (!_running()) {
    return;
  }
  if (ask_yes_no(this, QStringLiteral("Cancelar renderização"),
                 QStringLiteral("Interromper o que está renderizando e descartar a fila?\n\n"
                                "Os arquivos já concluídos são mantidos.\nPara apenas parar a "
                                "fila deixando o atual terminar, use Pausar."))) {
    // The batch may have ended while the question was open; cancelling then does nothing.
    run_->cancel();
  }
}

// Start enabled when idle; pause (reading "Pausar") and cancel enabled while running.
void MainWindow::_set_running(bool running) {
  shell_.btn_start->setEnabled(!running);
  shell_.btn_pause->setEnabled(running);
  shell_.btn_pause->setText(PAUSE_TEXT);
  shell_.btn_cancel->setEnabled(running);
}

}  // namespace cadrilumen::ui
