// Entry point: `--check` runs the self-test; otherwise the program marks itself as running for
// the installer and opens its window.
#include "interrupt.h"
#include "media/locator.h"
#include "platform.h"
#include "render_command.h"
#include "selfcheck.h"
#include "theme/theme.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace {

// Milliseconds between two looks for a termination request.
constexpr int INTERRUPT_POLL_MS = 100;

// The interface libraries are linked in, so what stops the window here is a missing display.
const QString NO_DISPLAY_HINT = QStringLiteral(
    "Abra o programa numa sessão gráfica. Sem tela, --check confere a instalação, render "
    "renderiza pela linha de comando e QT_QPA_PLATFORM=offscreen abre a janela fora da tela.");

// The readable name of an exception's type ("cadrilumen::FFmpegNotFound").
QString type_name(const std::type_info& type) {
#if defined(__GNUG__)
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  if (status == 0 && name) {
    return QString::fromUtf8(name.get());
  }
#endif
  return QString::fromUtf8(type.name());
}

// What went wrong while building the window, on standard error.
void print_failure(const QString& kind, const QString& message) {
  cadrilumen::print_line(QStringLiteral("%1: %2").arg(kind, message), stderr);
  cadrilumen::print_line(QStringLiteral("\nNão consegui abrir a janela. Detalhes acima."), stderr);
}

int run_window(int& argc, char** argv) {
  // Before any thread starts, so that they and every ffmpeg inherit the blocked Ctrl-C.
  cadrilumen::InterruptWatch interrupts;
  QApplication app(argc, argv);
  cadrilumen::theme::apply(app);
  cadrilumen::ui::install_qt_translations(app);
  cadrilumen::ui::MainWindow* window = nullptr;
  try {
    window = new cadrilumen::ui::MainWindow;
  } catch (const std::exception& error) {
    print_failure(type_name(typeid(error)), QString::fromUtf8(error.what()));
    return 1;
  } catch (...) {
    print_failure(QStringLiteral("erro desconhecido"), QString());
    return 1;
  }
  // A signal (SIGTERM, SIGINT, SIGHUP; a console's close on Windows) ends the window as the
  // render command ends: a running batch cancelled and its temporaries removed, then exit.
  QTimer termination;
  int handled = 0;
  QObject::connect(&termination, &QTimer::timeout, window, [&interrupts, &handled, window] {
    if (const int requests = interrupts.requests(); requests > handled) {
      handled = requests;
      window->_on_termination_request();
    }
  });
  termination.start(INTERRUPT_POLL_MS);
  return cadrilumen::ui::run_until_closed(
      app, window, QDir(cadrilumen::_app_dir()).filePath(QStringLiteral("assets/icon.ico")));
}

}  // namespace

int main(int argc, char** argv) {
#if defined(Q_OS_WIN)
  // What `render` and `--check` print is UTF-8; a console started from cmd.exe shows it as such.
  SetConsoleOutputCP(CP_UTF8);
#endif
  // `--check` anywhere wins, even after `render`.
  if (std::any_of(argv, argv + argc,
                  [](const char* argument) { return std::strcmp(argument, "--check") == 0; })) {
    return cadrilumen::selfcheck(argc, argv);
  }
  // A batch without a window: it needs no display and is no running window for the installer.
  if (argc > 1 && std::strcmp(argv[1], "render") == 0) {
    return cadrilumen::run_render_command(cadrilumen::_command_arguments(argc, argv, 2));
  }
  cadrilumen::_marcar_em_execucao();
  if (const QString problem = cadrilumen::_toolkit_problem(); !problem.isEmpty()) {
    cadrilumen::print_line(QStringLiteral("Nenhuma tela encontrada: %1.").arg(problem), stderr);
    cadrilumen::print_line(QString(), stderr);
    cadrilumen::print_line(NO_DISPLAY_HINT, stderr);
    return 1;
  }
  return run_window(argc, argv);
}
