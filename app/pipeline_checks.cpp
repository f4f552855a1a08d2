/*
 * Exercises the render pipeline for the self-test and records the outcome in a SelfCheckReport.
 * One check builds a filter graph from hand-filled media data; the other renders a sample video
 * through render_job() into a temporary folder and inspects the file and the progress values. Both
 * use the same example frame. Exceptions derived from std::exception become failed checks, so the
 * self-test can go on to its next check.
 */
#include "pipeline_checks.h"

#include "core/models.h"
#include "core/renderer.h"
#include "media/filters.h"
#include "media/locator.h"
#include "media/probe.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <exception>
#include <new>
#include <vector>

namespace cadrilumen {
namespace {

const QString RENDER_CHECK = QStringLiteral("render real produz arquivo");
const QString PROGRESS_CHECK = QStringLiteral("progresso foi reportado durante o render");

// Canvas 1080 x 1920 with the video at 90, 340, 900 x 1240.
FrameConfig example_frame(const QString& template_path) {
  return FrameConfig{.template_path = template_path,
                     .canvas_w = 1080,
                     .canvas_h = 1920,
                     .x = 90,
                     .y = 340,
                     .w = 900,
                     .h = 1240};
}

// The name of an error's kind as the report shows it.
QString error_kind(const std::exception& error) {
  // The first matching kind wins, and an error of another type falls through to the generic
  // "erro".
  if (dynamic_cast<const FFmpegNotFound*>(&error) != nullptr) {
    return QStringLiteral("FFmpegNotFound");
  }
  if (dynamic_cast<const ProbeError*>(&error) != nullptr) {
    return QStringLiteral("ProbeError");
  }
  if (dynamic_cast<const ToolStartError*>(&error) != nullptr) {
    return QStringLiteral("ToolStartError");
  }
  if (dynamic_cast<const FilterError*>(&error) != nullptr) {
    return QStringLiteral("FilterError");
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    return QStringLiteral("bad_alloc");
  }
  return QStringLiteral("erro");
}

// Errors from finding the tools or rendering are not caught here; they reach _check_render(),
// which reports them.
bool render_fixtures(const QString& fixtures, const QString& work_dir, SelfCheckReport& report) {
  const FFmpegTools tools = find_tools();
  const QDir source(fixtures);
  Job job;
  job.index = 1;
  job.src = source.filePath(QStringLiteral("sample.mp4"));
  job.dst = QDir(work_dir).filePath(QStringLiteral("saida.mp4"));
  RenderSettings settings;
  settings.input_dir = fixtures;
  settings.output_dir = work_dir;
  settings.frame = example_frame(source.filePath(QStringLiteral("template.png")));
  // A high CRF and the fastest x264 preset keep the encode short; the checks look at status, file
  // size and progress, not at picture quality.
  settings.encode.crf = 30;
  settings.encode.preset = QStringLiteral("ultrafast");

  std::vector<double> progress;
  const RenderResult result =
      render_job(tools, job, settings, [&progress](double value) { progress.push_back(value); });

  const QFileInfo output(job.dst);
  const bool done = result.status == JobStatus::DONE;
  // The status alone is not enough: the file must exist and be larger than 1024 bytes, so one of
  // exactly 1024 fails.
  report.check(RENDER_CHECK, done && output.isFile() && output.size() > 1024,
               QStringLiteral("status=%1 erro=%2")
                   .arg(status_text(result.status), result.error.value_or(QString())));
  // One value could be just a final report, so at least two are needed to show progress during the
  // render.
  const bool reported = progress.size() >= 2;
  report.check(PROGRESS_CHECK, reported,
               QStringLiteral("%1 atualização(ões)").arg(progress.size()));
  return done && reported;
}

}  // namespace

void check_filter(SelfCheckReport& report) {
  MediaInfo media;
  media.path = QStringLiteral("x.mp4");
  media.width = 1080;
  media.height = 1920;
  media.duration = 3.0;
  media.audio_codec = QStringLiteral("aac");
  // Stays false when build_filter() throws, so the check is still reported, with the error text as
  // its detail.
  bool passed = false;
  QString detail;
  try {
    const QString text = build_filter(example_frame(QStringLiteral("t.png")), std::nullopt, media);
    passed = text.contains(QStringLiteral("pad=1080:1920"));
    detail = text.left(120);
  } catch (const FilterError& error) {
    detail = error.message();
  } catch (const std::exception& error) {
    detail = QString::fromUtf8(error.what());
  }
  report.check(QStringLiteral("filter_complex é montado"), passed, detail);
}

bool _check_render(const QString& fixtures, SelfCheckReport& report) {
  const QDir folder(fixtures);
  if (!QFileInfo(folder.filePath(QStringLiteral("sample.mp4"))).isFile() ||
      !QFileInfo(folder.filePath(QStringLiteral("template.png"))).isFile()) {
    print_line(QStringLiteral("  [AVISO] fixtures não encontradas em %1 — render pulado")
                   .arg(QDir::toNativeSeparators(fixtures)));
    return true;
  }
  // Removed with everything in it when this function returns, whatever happened.
  QTemporaryDir work_dir(QDir(QDir::tempPath()).filePath(QStringLiteral("cadrilumen_check_")));
  try {
    if (!work_dir.isValid()) {
      throw std::runtime_error(QStringLiteral("não foi possível criar a pasta temporária: %1")
                                   .arg(work_dir.errorString())
                                   .toStdString());
    }
    return render_fixtures(fixtures, work_dir.path(), report);
  } catch (const std::exception& error) {
    // Only the render check is recorded on this path; when the render throws, the progress check
    // does not appear in the report.
    report.check(RENDER_CHECK, false,
                 QStringLiteral("%1: %2").arg(error_kind(error), QString::fromUtf8(error.what())));
    return false;
  }
}

}  // namespace cadrilumen
