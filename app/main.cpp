// Entry point: `--check` runs the self-test; otherwise the program marks itself as running for
// the installer and opens its window.
#include "platform.h"
#include "render_command.h"
#include "selfcheck.h"
#include "theme/theme.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace {

const QString MISSING_TOOLKIT_HINT = QStringLiteral(
    "Instale as bibliotecas de interface do Qt 6 (Debian/Ubuntu: apt-get install libqt6gui6 "
    "libqt6widgets6) e abra o programa numa sessão gráfica.");

int run_window(int& argc, char** argv) {
  QApplication app(argc, argv);
  cadrilumen::theme::apply(app);
  QWidget window;
  window.setWindowTitle(QStringLiteral("CadriLumen Editor"));
  window.resize(1500, 920);
  window.setMinimumSize(1280, 820);
  window.show();
  return app.exec() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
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
  if (!cadrilumen::_toolkit_problem().isEmpty()) {
    cadrilumen::print_line(QStringLiteral("Falta a dependência de interface."), stderr);
    cadrilumen::print_line(QString(), stderr);
    cadrilumen::print_line(MISSING_TOOLKIT_HINT, stderr);
    return 1;
  }
  return run_window(argc, argv);
}
