#include "render_command.h"

#include "console_io.h"
#include "interrupt.h"
#include "render_options.h"
#include "render_plan.h"
#include "render_reporter.h"

#include "core/batch.h"
#include "core/paths.h"
#include "core/renderer.h"
#include "media/filters.h"
#include "media/probe.h"

#include <QDir>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <thread>

namespace cadrilumen {
namespace {

constexpr std::chrono::milliseconds DRAIN_MS{90};
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CANCELLED = 130;

constexpr char kPlanningFailed[] = "erro inesperado ao preparar a renderização";

// Prints the ffmpeg command of every job that would render; nothing is written.
int dry_run(const RunPlan& plan, RenderReporter& reporter, InterruptWatch& interrupts) {
  int status = EXIT_DONE;
  // The commands the batch would start: its worker count follows the jobs it renders.
  RenderSettings settings = plan.settings;
  const auto pending = std::count_if(plan.jobs.begin(), plan.jobs.end(), [](const Job& job) {
    return job.status == JobStatus::PENDING;
  });
  settings.workers = BatchRunner::workers_for(settings.workers, static_cast<std::size_t>(pending));
  for (const Job& job : plan.jobs) {
    if (interrupts.requests() > 0) {
      return EXIT_CANCELLED;
    }
    if (job.status != JobStatus::PENDING) {
      continue;
    }
    try {
      const MediaInfo media = probe(plan.tools, paths::absolute(job.src));
      reporter.command(job,
                       job_command(plan.tools, job.src, job.dst, settings, media, settings.encode));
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
int run_batch(const RunPlan& plan, RenderReporter& reporter, InterruptWatch& interrupts) {
  EventQueue events;
  BatchRunner runner(plan.tools, events);
  reporter.set_jobs(plan.jobs);
  reporter.log({QStringLiteral("Salvando em: %1").arg(QDir::toNativeSeparators(plan.destination)),
                QStringLiteral("accent")});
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
  // A platform chosen by the user is kept. This must happen before the application object is
  // built, because Qt reads the variable then.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
}

}  // namespace

// Returns nothing when planning succeeded, otherwise the exit code after printing one message.
// Usage errors give 2 and the other failures 1.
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
  // An error may carry an empty text; the general sentence then keeps the program from failing
  // without a word.
  if (message.trimmed().isEmpty()) {
    message = QString::fromUtf8(kPlanningFailed) + QLatin1Char('.');
  }
  console_error_line(message);
  return status;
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

  std::unique_ptr<RenderReporter> reporter;
  if (options.json) {
    reporter = std::make_unique<JsonReporter>();
  } else if (stdout_is_terminal() && !options.dry_run) {
    reporter = std::make_unique<TerminalReporter>();
  } else {
    reporter = std::make_unique<PlainReporter>(options.dry_run ? stderr : stdout);
  }
  RunPlan plan;
  if (const std::optional<int> failed =
          _plan_reporting_failures([&] { plan = plan_run(options, *reporter); })) {
    return *failed;
  }
  if (interrupts.requests() > 0) {
    return EXIT_CANCELLED;
  }
  return options.dry_run ? dry_run(plan, *reporter, interrupts)
                         : run_batch(plan, *reporter, interrupts);
}

}  // namespace cadrilumen
