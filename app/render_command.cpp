#include "render_command.h"

#include "interrupt.h"
#include "render_options.h"
#include "selfcheck.h"

#include "core/batch.h"
#include "core/log_text.h"
#include "core/models.h"
#include "core/paths.h"
#include "core/renderer.h"
#include "core/run_plan.h"
#include "core/scanner.h"
#include "media/encoders.h"
#include "media/filters.h"
#include "media/input_check.h"
#include "media/library.h"
#include "media/locator.h"
#include "media/probe.h"
#include "media/run_inputs.h"
#include "media/still.h"
#include "media/template.h"
#include "media/textmark.h"
#include "settings/presets.h"
#include "settings/settings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTime>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace cadrilumen {
namespace {

using OrderedJson = nlohmann::ordered_json;

constexpr std::chrono::milliseconds DRAIN_MS{90};
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CANCELLED = 130;
constexpr int BAR_WIDTH = 24;
constexpr int DEFAULT_COLUMNS = 100;

void write_out(const QString& text, std::FILE* stream = stdout) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
  std::fflush(stream);
}

bool stdout_is_terminal() {
#if defined(Q_OS_WIN)
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(fileno(stdout)) != 0;
#endif
}

int terminal_columns() {
#if defined(Q_OS_WIN)
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
#else
  winsize size{};
  if (ioctl(fileno(stdout), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
#endif
  return DEFAULT_COLUMNS;
}

QString native(const QString& path) {
  return QDir::toNativeSeparators(path);
}

QString absolute(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

std::string utf8(const QString& text) {
  return text.toStdString();
}

OrderedJson optional_text(const std::optional<QString>& text) {
  return text ? OrderedJson(utf8(*text)) : OrderedJson(nullptr);
}

// While pictures are decoded standard error goes nowhere (_without_library_lines); the console's
// own standard error is kept meanwhile in `console_copy`, so that what must be seen still
// reaches it. The mutex also keeps a message of another thread from being written to the copy
// as it is closed.
std::mutex console_mutex;
int console_copy = -1;  // -1 while standard error is the console itself
int quiet_depth = 0;

void write_all(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
#if defined(Q_OS_WIN)
    const int written =
        _write(fd, bytes.constData() + done, static_cast<unsigned>(bytes.size() - done));
#else
    const ssize_t written =
        ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (written < 0 && errno == EINTR) {
      continue;
    }
#endif
    if (written <= 0) {
      return;
    }
    done += written;
  }
}

// One line on the console's standard error, wherever standard error points at the moment.
void console_error_line(const QString& text) {
  const std::lock_guard lock(console_mutex);
  if (console_copy >= 0) {
    write_all(console_copy, text.toUtf8() + '\n');
  } else {
    print_line(text, stderr);
  }
}

// Standard error sent nowhere for the life of the object, the console's kept in `console_copy`.
class SilencedStderr {
 public:
  SilencedStderr() {
    const std::lock_guard lock(console_mutex);
    if (quiet_depth++ > 0) {
      return;
    }
    std::fflush(stderr);
#if defined(Q_OS_WIN)
    const int saved = _dup(_fileno(stderr));
    const int null = _open("NUL", _O_WRONLY);
    const bool silenced = saved >= 0 && null >= 0 && _dup2(null, _fileno(stderr)) == 0;
    if (!silenced && saved >= 0) {
      _close(saved);
    }
    if (null >= 0) {
      _close(null);
    }
#else
    // Close-on-exec: the ffprobe runs of the check must not hold the console open.
    const int saved = fcntl(fileno(stderr), F_DUPFD_CLOEXEC, 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool silenced = saved >= 0 && null >= 0 && dup2(null, fileno(stderr)) >= 0;
    if (!silenced && saved >= 0) {
      close(saved);
    }
    if (null >= 0) {
      close(null);
    }
#endif
    if (silenced) {
      console_copy = saved;
    }
  }
  ~SilencedStderr() {
    const std::lock_guard lock(console_mutex);
    if (--quiet_depth > 0 || console_copy < 0) {
      return;
    }
    std::fflush(stderr);
#if defined(Q_OS_WIN)
    _dup2(console_copy, _fileno(stderr));
    _close(console_copy);
#else
    dup2(console_copy, fileno(stderr));
    close(console_copy);
#endif
    console_copy = -1;
  }
  SilencedStderr(const SilencedStderr&) = delete;
  SilencedStderr& operator=(const SilencedStderr&) = delete;
};

constexpr char kPlanningFailed[] = "erro inesperado ao preparar a renderização";

// Where the run's lines go: the console's log lines, one progress line redrawn in place on a
// terminal, or one JSON object per event.
class Reporter {
 public:
  enum class Mode { Plain, Terminal, Json };

  // `log_stream` takes the log lines outside JSON mode; a dry run keeps standard output for
  // the commands alone.
  Reporter(Mode mode, std::FILE* log_stream) : mode_(mode), log_stream_(log_stream) {}

  void set_jobs(const std::vector<Job>& jobs) {
    for (const Job& job : jobs) {
      jobs_[job.index] = job;
    }
  }

  void log(const LogEntry& entry) {
    if (mode_ == Mode::Json) {
      write_json({{"event", "log"}, {"level", utf8(entry.level)}, {"text", utf8(entry.text)}});
      return;
    }
    const QString line = console_line(entry.text, QTime::currentTime()) + QLatin1Char('\n');
    if (mode_ == Mode::Terminal && progress_shown_) {
      write_out(QStringLiteral("\r\x1b[K") + line);
      draw_progress();
    } else {
      write_out(line, log_stream_);
    }
  }

  void command(const Job& job, const QStringList& arguments) {
    if (mode_ == Mode::Json) {
      OrderedJson list = OrderedJson::array();
      for (const QString& argument : arguments) {
        list.push_back(utf8(argument));
      }
      write_json({{"event", "command"},
                  {"index", job.index},
                  {"src", utf8(job.src)},
                  {"dst", utf8(job.dst)},
                  {"command", std::move(list)}});
      return;
    }
    QStringList quoted;
    for (const QString& argument : arguments) {
      quoted.append(shell_quote(argument));
    }
    write_out(quoted.join(QLatin1Char(' ')) + QLatin1Char('\n'));
  }

  void handle(const Event& event, const BatchRunner& runner) {
    std::visit([&](const auto& e) { on(e, runner); }, event);
  }

 private:
  void write_json(const OrderedJson& object) {
    write_out(
        QString::fromStdString(object.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)) +
        QLatin1Char('\n'));
  }

  OrderedJson job_paths(int index) const {
    const auto job = jobs_.find(index);
    if (job == jobs_.end()) {
      return {{"src", nullptr}, {"dst", nullptr}};
    }
    return {{"src", utf8(job->second.src)}, {"dst", utf8(job->second.dst)}};
  }

  void on(const BatchStarted& e, const BatchRunner&) {
    total_ = e.total;
    started_ = std::chrono::steady_clock::now();
    if (mode_ == Mode::Json) {
      write_json({{"event", "batch_started"}, {"total", e.total}});
      return;
    }
    log(batch_started_line(e));
    if (mode_ == Mode::Terminal) {
      progress_shown_ = true;
      draw_progress();
    }
  }

  void on(const JobStarted& e, const BatchRunner&) {
    if (mode_ == Mode::Json) {
      OrderedJson object{
          {"event", "job_started"}, {"index", e.index}, {"total", e.total}, {"name", utf8(e.name)}};
      object.update(job_paths(e.index));
      write_json(object);
      return;
    }
    current_[e.index] = e.name;
    redraw();
  }

  void on(const JobProgress& e, const BatchRunner& runner) {
    if (mode_ == Mode::Json) {
      write_json({{"event", "job_progress"},
                  {"index", e.index},
                  {"fraction", e.fraction},
                  {"overall", e.overall}});
      return;
    }
    const BatchStats stats = runner.stats();
    overall_ = e.overall;
    finished_ = stats.done + stats.failed + stats.cancelled;
    time_left_ = time_left_text(seconds_since_start(), overall_);
    redraw();
  }

  void on(const JobFinished& e, const BatchRunner&) {
    if (mode_ == Mode::Json) {
      OrderedJson object{{"event", "job_finished"},
                         {"index", e.index},
                         {"total", e.total},
                         {"name", utf8(e.name)},
                         {"status", utf8(status_text(e.status))},
                         {"duration", e.duration},
                         {"error", optional_text(e.error)}};
      object.update(job_paths(e.index));
      write_json(object);
      return;
    }
    current_.erase(e.index);
    for (const LogEntry& line : job_finished_lines(e)) {
      log(line);
    }
  }

  void on(const LogLine& e, const BatchRunner&) { log({e.text, e.level}); }

  void on(const BatchFinished& e, const BatchRunner&) {
    const BatchStats& s = e.stats;
    if (mode_ == Mode::Json) {
      write_json({{"event", "batch_finished"},
                  {"cancelled", e.cancelled},
                  {"stats",
                   {{"total", s.total},
                    {"done", s.done},
                    {"failed", s.failed},
                    {"skipped", s.skipped},
                    {"cancelled", s.cancelled},
                    {"elapsed", s.elapsed}}}});
      return;
    }
    if (mode_ == Mode::Terminal && progress_shown_) {
      write_out(QStringLiteral("\r\x1b[K"));
      progress_shown_ = false;
    }
    log(batch_finished_line(e));
    if (mode_ == Mode::Terminal) {
      write_out(finish_status_text(s.failed, s.cancelled) + QStringLiteral(" — ") +
                finish_counts_text(s.done, s.failed, s.cancelled) +
                QStringLiteral(" · tempo total ") + _fmt_time(s.elapsed) + QLatin1Char('\n'));
    }
  }

  // Events the command never receives.
  void on(const PreviewClip&, const BatchRunner&) {}
  void on(const EncodersDetected&, const BatchRunner&) {}
  void on(const ThumbReady&, const BatchRunner&) {}

  double seconds_since_start() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }

  void redraw() {
    if (mode_ == Mode::Terminal && progress_shown_) {
      draw_progress();
    }
  }

  // "[#####-----]  42%  3/7  [4] a.mp4, [5] b.mp4  ~1min 05s restantes", cut to the terminal's
  // width so that it never wraps and can be redrawn in place.
  void draw_progress() {
    const double fraction = std::clamp(overall_, 0.0, 1.0);
    const int filled = static_cast<int>(fraction * BAR_WIDTH);
    QStringList names;
    for (const auto& [index, name] : current_) {
      names.append(QStringLiteral("[%1] %2").arg(index).arg(name));
    }
    QString line =
        QStringLiteral("[%1%2] %3%  %4 / %5")
            .arg(QString(filled, QLatin1Char('#')), QString(BAR_WIDTH - filled, QLatin1Char('-')))
            .arg(static_cast<int>(fraction * 100), 3)
            .arg(finished_)
            .arg(total_);
    if (!names.isEmpty()) {
      line += QStringLiteral("  ") + names.join(QStringLiteral(", "));
    }
    if (!time_left_.isEmpty()) {
      line += QStringLiteral("  ") + time_left_;
    }
    write_out(QStringLiteral("\r\x1b[K") + line.left(std::max(1, terminal_columns() - 1)));
  }

  const Mode mode_;
  std::FILE* const log_stream_;
  std::map<int, Job> jobs_;
  bool progress_shown_ = false;
  int total_ = 0;
  int finished_ = 0;
  double overall_ = 0.0;
  QString time_left_;
  std::map<int, QString> current_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// Picked files in the order the window lists them: by path, component by component, names
// compared as the platform compares them.
QStringList sorted_by_path(QStringList files) {
  std::stable_sort(files.begin(), files.end(), paths::listed_before);
  return files;
}

// Everything a run needs, decided before anything is written.
struct RunPlan {
  FFmpegTools tools;
  RenderSettings settings;
  std::vector<Job> jobs;
  QString destination;
};

// The settings the window would hold: its defaults, the preset laid over them as the window
// lays it, then the encode and watermark options given here.
AppSettings settings_for(const RenderOptions& o) {
  AppSettings s;
  if (o.preset_name) {
    const std::optional<AppSettings> merged = apply_preset(s, *o.preset_name);
    if (const QString problem = presets_problem(); !merged && !problem.isEmpty()) {
      throw UsageError(QStringLiteral("--preset-name: não consegui ler os presets em %1: %2.")
                           .arg(native(PRESETS_FILE()), problem));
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
      throw UsageError(QStringLiteral("--ffmpeg-dir: pasta não encontrada: %1").arg(*o.ffmpeg_dir));
    }
    s.ffmpeg_dir = absolute(*o.ffmpeg_dir);
  }
  if (o.watermark_image) {
    s.wm_enabled = true;
    s.wm_kind = QStringLiteral("image");
    s.wm_image = absolute(*o.watermark_image);
  }
  if (o.watermark_text) {
    s.wm_enabled = true;
    s.wm_kind = QStringLiteral("text");
    s.wm_text = *o.watermark_text;
  }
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
  if (o.wm_over_frame) {
    s.wm_over_frame = true;
  }
  return s;
}

void set_rect(FrameConfig& frame, int x, int y, int w, int h) {
  frame.x = x;
  frame.y = y;
  frame.w = w;
  frame.h = h;
}

void set_video_rect(AppSettings& s, int x, int y, int w, int h) {
  s.video_x = x;
  s.video_y = y;
  s.video_w = w;
  s.video_h = h;
}

void check_window_fits(const WindowRect& r, int canvas_w, int canvas_h) {
  // In 64 bits: X + L of two large ints must not wrap round to a small number that fits.
  if (qint64{r.x} + r.w > canvas_w || qint64{r.y} + r.h > canvas_h) {
    throw UsageError(QStringLiteral("--window: o retângulo %1,%2,%3,%4 não cabe na moldura de "
                                    "%5×%6")
                         .arg(r.x)
                         .arg(r.y)
                         .arg(r.w)
                         .arg(r.h)
                         .arg(canvas_w)
                         .arg(canvas_h));
  }
}

QString library_ids() {
  QStringList ids;
  for (const library::Recipe& recipe : library::TEMPLATES) {
    ids.append(recipe.id);
  }
  return ids.join(QStringLiteral(", "));
}

// A built-in frame drawn with its field values (defaults, then the preset's stored values for
// the same frame, then --field); its window comes from the recipe.
FrameConfig library_frame_for(const RenderOptions& o, const AppSettings& s) {
  const QString id = o.library.value_or(s.library_id);
  const QString option = o.library ? QStringLiteral("--library") : QStringLiteral("--preset-name");
  const library::Recipe* recipe = library::get(id);
  if (recipe == nullptr) {
    throw UsageError(QStringLiteral("%1: a moldura '%2' não existe na biblioteca (existem: %3)")
                         .arg(option, id, library_ids()));
  }
  library::Values values = library_values(*recipe, s);
  for (const auto& [field_id, value] : o.fields) {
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
    if (edited->kind == QLatin1String("text") || value.isEmpty()) {
      values.insert(field_id, value);
      continue;
    }
    if (!QFileInfo(value).isFile()) {
      throw UsageError(
          QStringLiteral("--field %1: imagem não encontrada: %2").arg(field_id, value));
    }
    values.insert(field_id, absolute(value));
  }
  FrameConfig frame;
  try {
    _without_library_lines([&] { frame = library_frame(*recipe, values); });
  } catch (const RunInputError& error) {
    throw UsageError(QStringLiteral("%1: não consegui desenhar a moldura '%2': %3")
                         .arg(option, id, error.message()));
  }
  if (o.window) {
    check_window_fits(*o.window, frame.canvas_w, frame.canvas_h);
    set_rect(frame, o.window->x, o.window->y, o.window->w, o.window->h);
  }
  // The recipe has drawn the hole already.
  frame.cut_window = o.cut_window;
  return frame;
}

// A frame image analysed as the frame section analyses it: the window detected and applied
// for a frame picked here (`refit`), the stored rectangle kept for a preset's frame.
FrameConfig template_frame(const RenderOptions& o, AppSettings& s, const QString& path, bool refit,
                           const QString& option, Reporter& reporter) {
  TemplateInfo info;
  try {
    _without_library_lines([&] { info = read_frame(path); });
  } catch (const RunInputError& error) {
    if (error.kind() == RunInputError::Kind::FrameUndecodable) {
      throw UsageError(
          QStringLiteral("%1: a moldura não pode ser usada: %2.").arg(option, error.message()));
    }
    throw UsageError(
        QStringLiteral("%1: não consegui ler a moldura: %2").arg(option, error.message()));
  }
  for (const QString& warning : info.warnings) {
    reporter.log({warning, QStringLiteral("warn")});
  }
  if (refit && info.window &&
      (info.window->w < VIDEO_SIZE_MIN || info.window->h < VIDEO_SIZE_MIN)) {
    // The video would be stretched over the frame beyond its window.
    throw UsageError(QStringLiteral("%1: a janela transparente da moldura tem só %2×%3 pixels; o "
                                    "vídeo precisa de pelo menos %4 pixels de cada lado (use "
                                    "--window para escolher o retângulo).")
                         .arg(option)
                         .arg(info.window->w)
                         .arg(info.window->h)
                         .arg(VIDEO_SIZE_MIN));
  }
  if (refit && info.window) {
    const Rect& w = *info.window;
    set_video_rect(s, w.x, w.y, w.w, w.h);
    reporter.log(
        {QStringLiteral("janela detectada: %1×%2 em (%3, %4)").arg(w.w).arg(w.h).arg(w.x).arg(w.y),
         QStringLiteral("ok")});
  }
  if (o.window) {
    check_window_fits(*o.window, info.width, info.height);
    set_video_rect(s, o.window->x, o.window->y, o.window->w, o.window->h);
  }
  if (o.cut_window) {
    s.cut_window = true;
  }
  try {
    return user_frame(s, path, QSize(info.width, info.height), info.has_alpha);
  } catch (const RunInputError&) {
    throw UsageError(
        QStringLiteral("%1: essa moldura não tem área transparente e taparia o vídeo por "
                       "completo — use --cut-window para abrir o buraco do vídeo, ou um PNG "
                       "já vazado.")
            .arg(option));
  }
}

std::optional<FrameConfig> resolve_frame(const RenderOptions& o, AppSettings& s,
                                         Reporter& reporter) {
  if (!o.fields.empty() && !o.library && (o.frame || s.library_id.isEmpty())) {
    throw UsageError(QStringLiteral("--field: use junto com --library ID"));
  }
  if (o.library || (!o.frame && !s.library_id.isEmpty())) {
    return library_frame_for(o, s);
  }
  if (o.frame) {
    if (!QFileInfo(*o.frame).isFile()) {
      throw UsageError(QStringLiteral("--frame: arquivo não encontrado: %1").arg(*o.frame));
    }
    return template_frame(o, s, absolute(*o.frame), !o.window, QStringLiteral("--frame"), reporter);
  }
  // A preset's frame that no longer exists means no frame, as in the window.
  if (!s.template_path.isEmpty() && QFileInfo(s.template_path).isFile()) {
    return template_frame(o, s, absolute(s.template_path), false, QStringLiteral("--preset-name"),
                          reporter);
  }
  if (o.window || o.cut_window) {
    throw UsageError(
        QStringLiteral("%1: não há moldura (use --frame, --library ou um preset com "
                       "moldura)")
            .arg(o.window ? QStringLiteral("--window") : QStringLiteral("--cut-window")));
  }
  return std::nullopt;
}

// The checks of the run control, in its order.
std::optional<WatermarkConfig> resolve_watermark(const RenderOptions& o, const AppSettings& s,
                                                 bool has_frame) {
  try {
    require_frame_or_watermark(has_frame, s);
    std::optional<WatermarkConfig> mark;
    _without_library_lines([&] { mark = run_watermark(s); });
    return mark;
  } catch (const RunInputError& error) {
    const bool text = s.wm_kind == QLatin1String("text");
    const bool given = text ? o.watermark_text.has_value() : o.watermark_image.has_value();
    const QString option =
        !given ? QStringLiteral("--preset-name")
               : (text ? QStringLiteral("--watermark-text") : QStringLiteral("--watermark"));
    switch (error.kind()) {
      case RunInputError::Kind::NothingToDo:
        throw UsageError(
            QStringLiteral("Nada a fazer: escolha uma moldura (--frame ou --library) ou "
                           "uma marca d'água (--watermark ou --watermark-text)."));
      case RunInputError::Kind::MarkTextEmpty:
        throw UsageError(
            QStringLiteral("%1: o texto da marca d'água está vazio; digite um texto.").arg(option));
      case RunInputError::Kind::MarkTextFailed:
        throw UsageError(
            QStringLiteral("%1: não consegui gerar o texto: %2").arg(option, error.message()));
      case RunInputError::Kind::MarkImageMissing:
        throw UsageError(QStringLiteral("%1: imagem da marca d'água não encontrada: %2")
                             .arg(option, s.wm_image));
      default:
        throw;
    }
  }
}

// The jobs of every input, numbered through: each folder mirrored from itself, the loose files
// from their common root and in path order, so that every machine of a shard numbers them
// alike however its shell listed them.
std::vector<Job> jobs_for(const QStringList& inputs, const QString& destination,
                          Reporter& reporter) {
  std::vector<Job> jobs;
  QStringList files;
  for (const QString& input : inputs) {
    const QFileInfo info(input);
    if (info.isDir()) {
      int undecodable = 0;
      const std::vector<Job> found =
          build_jobs(absolute(input), destination, true, true, {}, &undecodable);
      if (undecodable > 0) {
        reporter.log({undecodable_names_text(undecodable), QStringLiteral("warn")});
      }
      jobs.insert(jobs.end(), found.begin(), found.end());
    } else if (info.isFile()) {
      if (!VIDEO_EXTS.contains(QLatin1Char('.') + info.suffix().toLower())) {
        throw UsageError(QStringLiteral("%1: não é um vídeo (extensões aceitas: %2)")
                             .arg(input, VIDEO_EXTS.join(QStringLiteral(", "))));
      }
      files.append(absolute(input));
    } else {
      throw UsageError(QStringLiteral("entrada não encontrada: %1").arg(input));
    }
  }
  if (!files.isEmpty()) {
    const std::vector<Job> picked =
        build_jobs_from_files(sorted_by_path(files), common_root(files), destination);
    jobs.insert(jobs.end(), picked.begin(), picked.end());
  }
  QSet<QString> destinations;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].index = static_cast<int>(i) + 1;
    const QString key = paths::key(jobs[i].dst);
    if (destinations.contains(key)) {
      throw UsageError(QStringLiteral("duas entradas dariam o mesmo arquivo de saída: %1")
                           .arg(native(jobs[i].dst)));
    }
    destinations.insert(key);
  }
  return jobs;
}

// The jobs of shard k of n: those numbered k, k + n, k + 2n, ..., numbered again from 1.
std::vector<Job> shard_of(const std::vector<Job>& jobs, int k, int n) {
  std::vector<Job> mine;
  for (const Job& job : jobs) {
    if ((job.index - k) % n == 0) {
      mine.push_back(job);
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
  const QByteArray key =
      (tools.ffmpeg + QLatin1Char('\n') + tools.version + QLatin1Char('\n') +
       QString::number(QFileInfo(tools.ffmpeg).lastModified().toMSecsSinceEpoch()))
          .toUtf8();
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(12));
  return QDir(QDir::tempPath()).filePath(QStringLiteral("cadrilumen_encoders_%1.txt").arg(digest));
}

// The working encoders: a recent detection when there is one, else a new one, kept for the
// next run.
QStringList working_encoders(const FFmpegTools& tools) {
  const QString path = detection_path(tools);
  const QFileInfo kept(path);
  const qint64 age = kept.lastModified().secsTo(QDateTime::currentDateTime());
  if (kept.isFile() && age >= 0 && age < kDetectionReuseSeconds) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
      QStringList ids = QString::fromUtf8(file.readAll()).trimmed().split(QLatin1Char(','));
      if (!ids.isEmpty() && ids.last() == encoders::CPU().id) {
        return ids;
      }
    }
  }
  QStringList working;
  try {
    working = encoders::detect(tools);
  } catch (...) {
    return {encoders::CPU().id};
  }
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(working.join(QLatin1Char(',')).toUtf8());
    file.commit();
  }
  return working;
}

encoders::Encoder chosen_encoder(const FFmpegTools& tools, const QString& choice) {
  if (choice != QLatin1String("auto") && !choice.isEmpty()) {
    return encoders::get(choice);
  }
  return encoders::resolve(choice, working_encoders(tools));
}

RunPlan plan_run(const RenderOptions& o, Reporter& reporter) {
  AppSettings s = settings_for(o);
  const std::optional<FrameConfig> frame = resolve_frame(o, s, reporter);
  const std::optional<WatermarkConfig> watermark = resolve_watermark(o, s, frame.has_value());

  const QString output = absolute(o.output);
  if (QFileInfo(output).exists() && !QFileInfo(output).isDir()) {
    throw UsageError(QStringLiteral("--output: não é uma pasta: %1").arg(o.output));
  }
  for (const QString& input : o.inputs) {
    if (QFileInfo(input).isDir() && paths::lies_inside(output, input)) {
      throw UsageError(QStringLiteral("--output: ") + output_inside_input_text(input));
    }
  }
  const QString destination =
      o.run_folder
          ? QDir(output).filePath(run_folder_name(*o.run_folder, QDateTime::currentDateTime()))
          : output;

  std::vector<Job> all = jobs_for(o.inputs, destination, reporter);
  if (all.empty()) {
    throw UsageError(QStringLiteral("Nenhum vídeo encontrado nas entradas (extensões aceitas: %1).")
                         .arg(VIDEO_EXTS.join(QStringLiteral(", "))));
  }
  std::vector<Job> jobs = shard_of(all, o.shard_k, o.shard_n);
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
  const QFileInfo first(o.inputs.front());
  plan.settings.input_dir = first.isDir() ? absolute(first.filePath()) : first.absolutePath();
  plan.settings.output_dir = destination;
  plan.settings.frame = frame;
  plan.settings.watermark = watermark;
  // The encoder listing and test encodes take a few tenths of a second of children that wait
  // on ffmpeg's start-up: they run beside the check of the pictures and the composing of the
  // frame's still, not before them.
  std::future<encoders::Encoder> encoder = std::async(
      std::launch::async,
      [&tools = plan.tools, choice = s.encoder] { return chosen_encoder(tools, choice); });
  // Before anything starts: a picture that ffmpeg cannot decode would keep it spinning on every
  // video.
  InputCheck check;
  _without_library_lines([&] {
    check = check_render_inputs(plan.tools, plan.settings.frame, plan.settings.watermark);
  });
  if (check.refusal) {
    throw UsageError(*check.refusal);
  }
  for (const QString& warning : check.warnings) {
    reporter.log({warning, QStringLiteral("warn")});
  }
  composed_still(plan.tools, plan.settings.frame, plan.settings.watermark);
  plan.settings.encode = encode_config(s, encoder.get().id);
  plan.settings.recursive = true;
  plan.settings.skip_existing = !o.no_skip;
  plan.settings.workers = s.workers;
  plan.jobs = std::move(jobs);
  plan.destination = destination;
  return plan;
}

// Prints the ffmpeg command of every job that would render; nothing is written.
int dry_run(const RunPlan& plan, Reporter& reporter, InterruptWatch& interrupts) {
  int status = EXIT_DONE;
  for (const Job& job : plan.jobs) {
    if (interrupts.requests() > 0) {
      return EXIT_CANCELLED;
    }
    if (job.status != JobStatus::PENDING) {
      continue;
    }
    try {
      const MediaInfo media = probe(plan.tools, absolute(job.src));
      reporter.command(job, job_command(plan.tools, job.src, job.dst, plan.settings, media,
                                        plan.settings.encode));
    } catch (const ProbeError& error) {
      print_line(job.name() + QStringLiteral(": ") + error.message(), stderr);
      status = EXIT_FAILED;
    } catch (const ToolStartError& error) {
      print_line(job.name() + QStringLiteral(": ") + error.message(), stderr);
      status = EXIT_FAILED;
    } catch (const FilterError& error) {
      print_line(job.name() + QStringLiteral(": ") + error.message(), stderr);
      status = EXIT_FAILED;
    }
  }
  return status;
}

// Runs the batch and pumps its events until it ends. An interrupt cancels it as "Cancelar"
// does; later interrupts only wait with it, because the runner itself stops every child and
// removes the partial files.
int run_batch(const RunPlan& plan, Reporter& reporter, InterruptWatch& interrupts) {
  EventQueue events;
  BatchRunner runner(plan.tools, events);
  reporter.set_jobs(plan.jobs);
  reporter.log(
      {QStringLiteral("Salvando em: %1").arg(native(plan.destination)), QStringLiteral("accent")});
  runner.start(plan.jobs, plan.settings);

  bool cancel_sent = false;
  for (;;) {
    while (std::optional<Event> event = events.try_take()) {
      reporter.handle(*event, runner);
      if (const auto* finished = std::get_if<BatchFinished>(&*event)) {
        if (finished->cancelled) {
          return EXIT_CANCELLED;
        }
        return finished->stats.failed > 0 ? EXIT_FAILED : EXIT_DONE;
      }
    }
    if (!cancel_sent && interrupts.requests() > 0) {
      runner.cancel();
      cancel_sent = true;
    }
    std::this_thread::sleep_for(DRAIN_MS);
  }
}

void use_offscreen_unless_set() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
}

}  // namespace

void _console_messages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    console_error_line(message);
  }
}

void _without_library_lines(const std::function<void()>& decode) {
  const SilencedStderr silenced;
  decode();
}

std::optional<int> _plan_reporting_failures(const std::function<void()>& plan) {
  int status = EXIT_FAILED;
  QString message;
  try {
    plan();
    return std::nullopt;
  } catch (const UsageError& error) {
    status = EXIT_USAGE;
    message = error.message();
  } catch (const UserError<>& error) {
    // FFmpegNotFound, and any other error whose text is already the user's.
    message = error.message();
  } catch (const FilterError& error) {
    message = error.message();
  } catch (const std::bad_alloc&) {
    message = QStringLiteral("memória insuficiente para preparar a renderização.");
  } catch (const std::exception& error) {
    const QString detail = QString::fromUtf8(error.what()).trimmed();
    message = QString::fromUtf8(kPlanningFailed) +
              (detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + detail);
  } catch (...) {
    message = QString::fromUtf8(kPlanningFailed) + QLatin1Char('.');
  }
  if (message.trimmed().isEmpty()) {
    message = QString::fromUtf8(kPlanningFailed) + QLatin1Char('.');
  }
  console_error_line(message);
  return status;
}

QString shell_quote(const QString& argument) {
  static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
  if (safe.match(argument).hasMatch()) {
    return argument;
  }
  QString quoted = argument;
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QStringList _command_arguments(int argc, char** argv, int skip) {
  QStringList arguments;
#if defined(Q_OS_WIN)
  (void)argc;
  (void)argv;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = skip; wide != nullptr && i < count; ++i) {
    arguments.append(QString::fromWCharArray(wide[i]));
  }
  LocalFree(wide);
#else
  for (int i = skip; i < argc; ++i) {
    arguments.append(QString::fromLocal8Bit(argv[i]));
  }
#endif
  return arguments;
}

int run_render_command(const QStringList& arguments) {
  RenderOptions options;
  try {
    options = parse_render_options(arguments);
  } catch (const UsageError& error) {
    print_line(error.message(), stderr);
    return EXIT_USAGE;
  }
  if (options.help) {
    write_out(render_help());
    return EXIT_DONE;
  }
  // Before the application object: its threads and every later one inherit the signal set-up.
  InterruptWatch interrupts;
#if !defined(Q_OS_WIN)
  // A reader that goes away (`| head`) must not end the program with its ffmpeg children still
  // writing; the batch finishes and its lines are simply lost.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  use_offscreen_unless_set();
  qInstallMessageHandler(_console_messages);
  int app_argc = 1;
  char app_name[] = "cadrilumen-editor";
  char* app_argv[] = {app_name, nullptr};
  QGuiApplication app(app_argc, app_argv);

  Reporter::Mode mode = Reporter::Mode::Plain;
  if (options.json) {
    mode = Reporter::Mode::Json;
  } else if (stdout_is_terminal() && !options.dry_run) {
    mode = Reporter::Mode::Terminal;
  }
  Reporter reporter(mode, options.dry_run ? stderr : stdout);
  RunPlan plan;
  if (const std::optional<int> failed =
          _plan_reporting_failures([&] { plan = plan_run(options, reporter); })) {
    return *failed;
  }
  if (interrupts.requests() > 0) {
    return EXIT_CANCELLED;
  }
  return options.dry_run ? dry_run(plan, reporter, interrupts)
                         : run_batch(plan, reporter, interrupts);
}

}  // namespace cadrilumen
