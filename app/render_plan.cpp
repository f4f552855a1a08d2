/*
 * Turns parsed command options into a RunPlan, or stops with a UsageError that names the option to
 * change. plan_run drives the rest in a fixed order: settings are merged, the frame is chosen from
 * them, the planner checks the pictures, the inputs become numbered jobs, the shard is cut out,
 * and only then are ffmpeg and the encoder looked up. The merged settings and the chosen frame are
 * kept through the whole call, because a refusal by the planner is reworded from them. The one
 * thing written here is a small file in the temporary folder that remembers which encoders worked.
 */
#include "render_plan.h"

#include "console_io.h"

#include "core/paths.h"
#include "core/scanner.h"
#include "media/encoders.h"
#include "media/library.h"
#include "run/planner.h"
#include "run/run_inputs.h"
#include "run/run_plan.h"
#include "settings/presets.h"
#include "settings/settings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <tuple>
#include <utility>

namespace cadrilumen {
namespace {

// Picked files in the order the window lists them: by path, component by component, names
// compared as the platform compares them.
QStringList sorted_by_path(QStringList files) {
  // Stable, so paths that compare equal keep the order they were given in.
  std::stable_sort(files.begin(), files.end(), paths::listed_before);
  return files;
}

// The settings the window would hold: its defaults, the preset laid over them as the window
// lays it, then the encode, watermark and cut options given here.
AppSettings settings_for(const RenderOptions& o) {
  // Starts from default-constructed settings and applies the preset first, so each option below
  // overrides what the preset stored.
  AppSettings s;
  if (o.preset_name) {
    const std::optional<AppSettings> merged = apply_preset(s, *o.preset_name);
    // Asked only after apply_preset, and tested before the "not found" case, so that a presets
    // file that could not be read is not reported as a misspelled preset name.
    if (const QString problem = presets_problem(); !merged && !problem.isEmpty()) {
      throw UsageError(QStringLiteral("--preset-name: não consegui ler os presets em %1: %2.")
                           .arg(QDir::toNativeSeparators(PRESETS_FILE()), problem));
    }
    if (!merged) {
      throw UsageError(
          QStringLiteral("--preset-name: preset '%1' não encontrado.").arg(*o.preset_name));
    }
    s = *merged;
  }
  if (o.crf) {
    s.crf = *o.crf;
  }
  if (o.speed) {
    s.preset = *o.speed;
  }
  if (o.encoder) {
    s.encoder = *o.encoder;
  }
  if (o.workers) {
    s.workers = *o.workers;
  }
  if (o.ffmpeg_dir) {
    if (!QFileInfo(*o.ffmpeg_dir).isDir()) {
      throw UsageError(QStringLiteral("--ffmpeg-dir: pasta não encontrada: %1")
                           .arg(QDir::toNativeSeparators(*o.ffmpeg_dir)));
    }
    // Stored as an absolute path, so it no longer depends on the folder the command was started
    // from.
    s.ffmpeg_dir = paths::absolute(*o.ffmpeg_dir);
  }
  if (o.watermark_image) {
    s.wm_enabled = true;
    s.wm_kind = QStringLiteral("image");
    s.wm_image = paths::absolute(*o.watermark_image);
  }
  if (o.watermark_text) {
    s.wm_enabled = true;
    s.wm_kind = QStringLiteral("text");
    s.wm_text = *o.watermark_text;
  }
  // Checked after the preset and both watermark options are in, so a mark that the preset enables
  // is enough for --wm-opacity and the others. The first option in this list that has no mark to
  // act on is the one named.
  const std::pair<const char*, bool> wm_options[] = {
      {"--wm-position", o.wm_position.has_value()}, {"--wm-at", o.wm_at.has_value()},
      {"--wm-opacity", o.wm_opacity.has_value()},   {"--wm-scale", o.wm_scale.has_value()},
      {"--wm-rotation", o.wm_rotation.has_value()}, {"--wm-over-frame", o.wm_over_frame}};
  for (const auto& [name, given] : wm_options) {
    if (given && !s.wm_enabled) {
      throw UsageError(QStringLiteral("%1: não há marca d'água (use --watermark ou "
                                      "--watermark-text)")
                           .arg(QLatin1String(name)));
    }
  }
  // Position and point each set wm_manual as well, so a preset that stored the other mode is
  // overridden. If both were present, the point would win because it is applied last.
  if (o.wm_position) {
    s.wm_manual = false;
    s.wm_position = *o.wm_position;
  }
  if (o.wm_at) {
    s.wm_manual = true;
    std::tie(s.wm_manual_x, s.wm_manual_y) = *o.wm_at;
  }
  if (o.wm_opacity) {
    s.wm_opacity = *o.wm_opacity;
  }
  if (o.wm_scale) {
    s.wm_scale = *o.wm_scale;
  }
  if (o.wm_rotation) {
    s.wm_rotation = *o.wm_rotation;
  }
  // A flag can only switch this on; when it is absent, the value from the preset stays.
  if (o.wm_over_frame) {
    s.wm_over_frame = true;
  }
  if (o.cut_window) {
    s.cut_window = true;  // a library frame takes it from the option alone (library_choice)
  }
  return s;
}

QString library_ids() {
  QStringList ids;
  for (const library::Recipe& recipe : library::TEMPLATES) {
    ids.append(recipe.id);
  }
  return ids.join(QStringLiteral(", "));
}

// The frame the options choose, with the option that chose it, which the refusals name.
struct ChosenFrame {
  FrameChoice choice;
  // Holds --preset-name when the preset brought the frame, and is empty when there is no frame.
  QString option;
  // Set only for a built-in frame; the message about a failed drawing quotes it.
  QString library_id;
};

// A built-in frame with its field values: defaults, then the preset's stored values for the
// same frame, then --field.
ChosenFrame library_choice(const RenderOptions& o, const AppSettings& s) {
  // The caller comes here only when --library was given or the preset has a library id. The option
  // name follows the same choice, so an unknown id stored in a preset is blamed on --preset-name.
  const QString id = o.library.value_or(s.library_id);
  const QString option = o.library ? QStringLiteral("--library") : QStringLiteral("--preset-name");
  const library::Recipe* recipe = library::get(id);
  if (recipe == nullptr) {
    throw UsageError(QStringLiteral("%1: a moldura '%2' não existe na biblioteca (existem: %3)")
                         .arg(option, id, library_ids()));
  }
  library::Values values = library_values(*recipe, s);
  for (const auto& [field_id, value] : o.fields) {
    // The lambda renames field_id in its capture because C++17 does not let a lambda capture a
    // structured binding directly. Inside it, id is therefore the field's id and hides the frame's
    // id declared above.
    const auto edited =
        std::find_if(recipe->fields.begin(), recipe->fields.end(),
                     [&id = field_id](const library::FieldSpec& f) { return f.id == id; });
    if (edited == recipe->fields.end()) {
      QStringList known;
      for (const library::FieldSpec& field : recipe->fields) {
        known.append(field.id);
      }
      throw UsageError(QStringLiteral("--field: a moldura '%1' não tem o campo '%2' (campos: %3)")
                           .arg(id, field_id, known.join(QStringLiteral(", "))));
    }
    // Text is stored as typed. An empty value for a picture field also goes in as it is and skips
    // the file check, so a picture stored by the preset can be blanked.
    if (edited->kind == QLatin1String("text") || value.isEmpty()) {
      values.insert(field_id, value);
      continue;
    }
    if (!QFileInfo(value).isFile()) {
      throw UsageError(QStringLiteral("--field %1: imagem não encontrada: %2")
                           .arg(field_id, QDir::toNativeSeparators(value)));
    }
    values.insert(field_id, paths::absolute(value));
  }
  return {LibraryFrame{recipe, values, o.cut_window}, option, id};
}

// Picks one frame by precedence: --library, then --frame, then the preset's library frame, then
// the preset's picture, then none. For example, --frame a.png with a preset that holds a library
// id gives a.png, as the second test lets the preset's library through only without --frame.
ChosenFrame chosen_frame(const RenderOptions& o, const AppSettings& s) {
  // Fields can only fill a built-in frame, so they are refused when --frame displaces the preset's
  // library frame or when the preset has none.
  if (!o.fields.empty() && !o.library && (o.frame || s.library_id.isEmpty())) {
    throw UsageError(QStringLiteral("--field: use junto com --library ID"));
  }
  if (o.library || (!o.frame && !s.library_id.isEmpty())) {
    return library_choice(o, s);
  }
  // A frame picked here has its detected window applied, a preset's frame keeps its rectangle.
  if (o.frame) {
    if (!QFileInfo(*o.frame).isFile()) {
      throw UsageError(QStringLiteral("--frame: arquivo não encontrado: %1").arg(*o.frame));
    }
    // The last member asks for the detected window to be applied. It is false when --window is
    // given, so detection does not compete with the rectangle the user typed.
    return {PictureFrame{paths::absolute(*o.frame), std::nullopt, !o.window},
            QStringLiteral("--frame"),
            {}};
  }
  // A preset's frame that no longer exists means no frame, as in the window.
  if (!s.template_path.isEmpty() && QFileInfo(s.template_path).isFile()) {
    return {PictureFrame{paths::absolute(s.template_path), std::nullopt, false},
            QStringLiteral("--preset-name"),
            {}};
  }
  // Reached only when no frame was found. The options are tested rather than the merged settings,
  // so a cut_window stored in a preset does not cause a refusal by itself. With both options
  // given, --window is the one named.
  if (o.window || o.cut_window) {
    throw UsageError(
        QStringLiteral("%1: não há moldura (use --frame, --library ou um preset com "
                       "moldura)")
            .arg(o.window ? QStringLiteral("--window") : QStringLiteral("--cut-window")));
  }
  // No frame is not an error yet, since a watermark alone may be enough; the planner answers
  // NothingToDo when there is neither.
  return {};
}

// A refusal of the planner in the command's words, naming the option to change.
UsageError usage_error(const RunInputError& error, const RenderOptions& o, const AppSettings& s,
                       const ChosenFrame& frame) {
  // Blames the mark on the option that supplied it, judged by the final wm_kind. If the preset set
  // a text mark and --watermark-text was not given, a MarkTextEmpty refusal names --preset-name.
  const bool text = s.wm_kind == QLatin1String("text");
  const bool given = text ? o.watermark_text.has_value() : o.watermark_image.has_value();
  const QString mark_option =
      !given ? QStringLiteral("--preset-name")
             : (text ? QStringLiteral("--watermark-text") : QStringLiteral("--watermark"));
  // There is no default label: a kind without its own return leaves the switch and is reported
  // with the planner's message unchanged.
  switch (error.kind()) {
    case RunInputError::Kind::NothingToDo:
      return UsageError(
          QStringLiteral("Nada a fazer: escolha uma moldura (--frame ou --library) ou "
                         "uma marca d'água (--watermark ou --watermark-text)."));
    case RunInputError::Kind::FrameUndecodable:
      // Both strings go through one arg call, which fills the markers in a single pass, so a
      // percent marker inside the planner's message stays literal. Chained calls would substitute
      // into it.
      return UsageError(QStringLiteral("%1: a moldura não pode ser usada: %2.")
                            .arg(frame.option, error.message()));
    case RunInputError::Kind::FrameUnreadable:
      return UsageError(
          QStringLiteral("%1: não consegui ler a moldura: %2").arg(frame.option, error.message()));
    case RunInputError::Kind::FrameOpaque:
      return UsageError(
          QStringLiteral("%1: essa moldura não tem área transparente e taparia o vídeo por "
                         "completo — use --cut-window para abrir o buraco do vídeo, ou um PNG "
                         "já vazado.")
              .arg(frame.option));
    case RunInputError::Kind::WindowTooSmall:
      return UsageError(QStringLiteral("%1: a janela transparente da moldura tem só %2×%3 pixels; "
                                       "o vídeo precisa de pelo menos %4 pixels de cada lado (use "
                                       "--window para escolher o retângulo).")
                            .arg(frame.option)
                            .arg(error.size().width())
                            .arg(error.size().height())
                            .arg(VIDEO_SIZE_MIN));
    // The braces give r its own scope; without them the later case labels would jump over its
    // initialisation, which C++ rejects.
    case RunInputError::Kind::WindowOutside: {
      const WindowRect r = o.window.value_or(WindowRect{});
      return UsageError(QStringLiteral("--window: o retângulo %1,%2,%3,%4 não cabe na moldura de "
                                       "%5×%6")
                            .arg(r.x)
                            .arg(r.y)
                            .arg(r.w)
                            .arg(r.h)
                            .arg(error.size().width())
                            .arg(error.size().height()));
    }
    case RunInputError::Kind::LibraryDrawFailed:
      return UsageError(QStringLiteral("%1: não consegui desenhar a moldura '%2': %3")
                            .arg(frame.option, frame.library_id, error.message()));
    case RunInputError::Kind::MarkTextEmpty:
      return UsageError(QStringLiteral("%1: o texto da marca d'água está vazio; digite um texto.")
                            .arg(mark_option));
    case RunInputError::Kind::MarkTextFailed:
      return UsageError(
          QStringLiteral("%1: não consegui gerar o texto: %2").arg(mark_option, error.message()));
    case RunInputError::Kind::MarkImageMissing:
      return UsageError(QStringLiteral("%1: imagem da marca d'água não encontrada: %2")
                            .arg(mark_option, QDir::toNativeSeparators(s.wm_image)));
    case RunInputError::Kind::PicturesRefused:
      break;
  }
  return UsageError(error.message());
}

// The jobs of every input, numbered through: each folder mirrored from itself, the loose files
// from their common root and in path order, so that every machine of a shard numbers them
// alike however its shell listed them.
std::vector<Job> jobs_for(const QStringList& inputs, const QString& destination,
                          RenderReporter& reporter) {
  // Jobs of folders are added as the folders are met, while loose files are collected and added
  // after the loop. Given b.mp4, a folder with two videos and a.mp4, the folder takes numbers 1
  // and 2, and the loose files follow as 3 and 4 in path order.
  std::vector<Job> jobs;
  QStringList files;
  for (const QString& input : inputs) {
    const QFileInfo info(input);
    if (info.isDir()) {
      int undecodable = 0;
      const std::vector<Job> found =
          build_jobs(paths::absolute(input), destination, true, true, {}, &undecodable);
      if (undecodable > 0) {
        reporter.log({undecodable_names_text(undecodable), QStringLiteral("warn")});
      }
      jobs.insert(jobs.end(), found.begin(), found.end());
    } else if (info.isFile()) {
      // The suffix is lower-cased and given its dot back to match the list, so CLIP.MP4 is looked
      // up as .mp4. Only files named directly are refused this way; a folder's contents are left
      // to build_jobs.
      if (!VIDEO_EXTS.contains(QLatin1Char('.') + info.suffix().toLower())) {
        throw UsageError(
            QStringLiteral("%1: não é um vídeo (extensões aceitas: %2)")
                .arg(QDir::toNativeSeparators(input), VIDEO_EXTS.join(QStringLiteral(", "))));
      }
      files.append(paths::absolute(input));
    } else {
      throw UsageError(
          QStringLiteral("entrada não encontrada: %1").arg(QDir::toNativeSeparators(input)));
    }
  }
  if (!files.isEmpty()) {
    const std::vector<Job> picked =
        build_jobs_from_files(sorted_by_path(files), common_root(files), destination);
    jobs.insert(jobs.end(), picked.begin(), picked.end());
  }
  // Two jobs with one destination would overwrite each other. The check covers the complete list
  // before it is sharded, so a clash is also found when its two jobs would land on different
  // machines.
  QSet<QString> destinations;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    // Numbers run from 1 across all folders and files; shard_of depends on this numbering being
    // continuous.
    jobs[i].index = static_cast<int>(i) + 1;
    const QString key = paths::key(jobs[i].dst);
    if (destinations.contains(key)) {
      throw UsageError(QStringLiteral("duas entradas dariam o mesmo arquivo de saída: %1")
                           .arg(QDir::toNativeSeparators(jobs[i].dst)));
    }
    destinations.insert(key);
  }
  return jobs;
}

// The jobs of shard k of n: those numbered k, k + n, k + 2n, ..., numbered again from 1.
std::vector<Job> shard_of(const std::vector<Job>& jobs, int k, int n) {
  std::vector<Job> mine;
  for (const Job& job : jobs) {
    // With k = 2 and n = 3, eight jobs give numbers 2, 5 and 8. Numbers below k leave a negative,
    // non-zero remainder and are passed over. n must be at least 1 and k within 1 to n; then each
    // job belongs to exactly one shard, and 1 of 1 keeps them all.
    if ((job.index - k) % n == 0) {
      mine.push_back(job);
      // The size is read after the push, so the first job kept gets 1. In the example above, 2, 5
      // and 8 become 1, 2 and 3.
      mine.back().index = static_cast<int>(mine.size());
    }
  }
  return mine;
}

// A detection by the same ffmpeg file younger than this is taken again instead of repeating the
// listing and the test encodes, which a command line run once per folder or per shard would
// otherwise pay every time. A hardware encoder that stopped working meanwhile still falls back
// to the CPU on each video.
constexpr qint64 kDetectionReuseSeconds = 3600;

// Where the last detection by this ffmpeg file (path, version and modification time) is kept.
QString detection_path(const FFmpegTools& tools) {
  // Replacing or updating ffmpeg changes the key and so the file name, which leaves the earlier
  // detection unread without any need to delete it.
  const QByteArray key =
      (tools.ffmpeg + QLatin1Char('\n') + tools.version + QLatin1Char('\n') +
       QString::number(QFileInfo(tools.ffmpeg).lastModified().toMSecsSinceEpoch()))
          .toUtf8();
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(12));
  return QDir(paths::temp_dir()).filePath(QStringLiteral("cadrilumen_encoders_%1.txt").arg(digest));
}

// The working encoders: a recent detection when there is one, else a new one, kept for the
// next run.
QStringList working_encoders(const FFmpegTools& tools) {
  const QString path = detection_path(tools);
  const QFileInfo kept(path);
  // A negative age, from a clock that was set back, counts as too old. An age of 3599 seconds is
  // still reused and 3600 is not. The isFile test matters because a missing file has no valid time
  // and its age comes out as 0.
  const qint64 age = kept.lastModified().secsTo(QDateTime::currentDateTime());
  if (kept.isFile() && age >= 0 && age < kDetectionReuseSeconds) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
      QStringList ids = QString::fromUtf8(file.readAll()).trimmed().split(QLatin1Char(','));
      // The list is accepted only if it ends with the CPU encoder, so a truncated or unrelated
      // file falls through to a new detection.
      if (!ids.isEmpty() && ids.last() == encoders::CPU().id) {
        return ids;
      }
    }
  }
  QStringList working;
  try {
    working = encoders::detect(tools);
  } catch (...) {
    // A failed detection leaves just the CPU encoder. It returns before the file is written, so
    // the next run tries again instead of repeating this result for an hour.
    return {encoders::CPU().id};
  }
  // QSaveFile puts the content in place only at commit, so another shard starting at the same
  // moment does not read half a list. Failing to save is ignored, as it only costs the next run a
  // new detection.
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(working.join(QLatin1Char(',')).toUtf8());
    file.commit();
  }
  return working;
}

// An encoder named by the user or the preset is looked up directly; only "auto" or an empty choice
// pays for the detection.
encoders::Encoder chosen_encoder(const FFmpegTools& tools, const QString& choice) {
  if (choice != QLatin1String("auto") && !choice.isEmpty()) {
    return encoders::get(choice);
  }
  return encoders::resolve(choice, working_encoders(tools));
}

}  // namespace

// Checks are ordered so that cheap mistakes surface early: options and pictures before the inputs
// are listed, and the inputs before ffmpeg is searched for.
RunPlan plan_run(const RenderOptions& o, RenderReporter& reporter) {
  const AppSettings s = settings_for(o);
  const ChosenFrame frame = chosen_frame(o, s);
  PlanningDoor door;
  door.decoding = _without_library_lines;
  // Holds the reporter by reference, which is enough because the planner that owns this callback
  // ends with the call.
  door.note = [&reporter](const LogEntry& line) { reporter.log(line); };
  door.compose_still = true;
  RunPlanner planner({s, frame.choice, o.window}, std::move(door));
  try {
    planner.resolve_pictures();
  } catch (const RunInputError& error) {
    throw usage_error(error, o, s, frame);
  }

  const QString output = paths::absolute(o.output);
  // A path that does not exist yet is accepted; only something present that is not a folder is
  // refused.
  if (QFileInfo(output).exists() && !QFileInfo(output).isDir()) {
    throw UsageError(QStringLiteral("--output: não é uma pasta: %1").arg(o.output));
  }
  // Only folder inputs are tested, since results written inside one could be picked up as sources
  // by a later run. A loose file may have the output folder beside it.
  for (const QString& input : o.inputs) {
    if (QFileInfo(input).isDir() && paths::lies_inside(output, input)) {
      throw UsageError(QStringLiteral("--output: ") +
                       output_inside_input_text(QDir::toNativeSeparators(input)));
    }
  }
  // Fixed before the jobs are built, because their dst paths lie under it. The clock is read once,
  // so the jobs, the batch place and the plan agree on one folder.
  const QString destination =
      o.run_folder
          ? QDir(output).filePath(run_folder_name(*o.run_folder, QDateTime::currentDateTime()))
          : output;

  std::vector<Job> all = jobs_for(o.inputs, destination, reporter);
  // Tests the full list and not the shard: with two videos, shard 3 of 3 yields a plan without
  // jobs instead of an error.
  if (all.empty()) {
    throw UsageError(QStringLiteral("Nenhum vídeo encontrado nas entradas (extensões aceitas: %1).")
                         .arg(VIDEO_EXTS.join(QStringLiteral(", "))));
  }
  std::vector<Job> jobs = shard_of(all, o.shard_k, o.shard_n);
  // Done after the shard is cut, so the warning counts only the videos this machine will redo.
  if (o.no_skip) {
    int again = 0;
    for (Job& job : jobs) {
      if (job.status == JobStatus::SKIPPED) {
        job.status = JobStatus::PENDING;
        ++again;
      }
    }
    if (again > 0) {
      reporter.log({QStringLiteral("Reeditando %1 vídeo(s) já processado(s).").arg(again),
                    QStringLiteral("warn")});
    }
  }

  RunPlan plan;
  plan.tools = find_tools(s.ffmpeg_dir);
  reporter.log(
      {QStringLiteral("ffmpeg encontrado: %1").arg(ffmpeg_short_version(plan.tools.version)),
       QStringLiteral("ok")});
  // The first input stands for the source: a folder by itself, a file by the folder holding it.
  // The list cannot be empty here, as that would have ended in the "no video" refusal above.
  const QFileInfo first(o.inputs.front());
  const BatchPlace place{first.isDir() ? paths::absolute(first.filePath()) : first.absolutePath(),
                         destination, !o.no_skip, s.workers};
  try {
    // The encoder is passed as a callback, so detection runs only if and when the planner asks for
    // it. batch_settings can refuse like resolve_pictures, hence the same translation of its
    // errors.
    plan.settings = planner.batch_settings(
        plan.tools, place,
        [&tools = plan.tools, choice = s.encoder] { return chosen_encoder(tools, choice).id; });
  } catch (const RunInputError& error) {
    throw usage_error(error, o, s, frame);
  }
  plan.jobs = std::move(jobs);
  plan.destination = destination;
  return plan;
}

}  // namespace cadrilumen
