#include "platform.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtGlobal>

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace cadrilumen {

#ifdef Q_OS_WIN
namespace {
// Never closed: the system releases it when the process ends.
HANDLE running_mutex = nullptr;
}  // namespace
#endif

void _marcar_em_execucao() {
#ifdef Q_OS_WIN
  running_mutex = CreateMutexW(nullptr, FALSE, L"CadriLumenEditorRunning");
#endif
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
namespace {

// Qt aborts the process when the display it is given does not answer, so a display is taken
// as usable only when its socket is there. A remote X display cannot be checked cheaply and is
// trusted.
bool x_display_reachable(const QString& display) {
  static const QRegularExpression local(QStringLiteral(R"(^(?:unix)?:(\d+)(?:\.\d+)?$)"));
  const QRegularExpressionMatch match = local.match(display);
  return !match.hasMatch() ||
         QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + match.captured(1));
}

bool wayland_display_reachable(const QString& name) {
  const QString socket = QDir::isAbsolutePath(name)
                             ? name
                             : qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + name;
  return QFileInfo::exists(socket);
}

}  // namespace
#endif

QString _toolkit_problem() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    return {};
  }
  const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
  const QString x = qEnvironmentVariable("DISPLAY");
  if ((!wayland.isEmpty() && wayland_display_reachable(wayland)) ||
      (!x.isEmpty() && x_display_reachable(x))) {
    return {};
  }
  if (!wayland.isEmpty() || !x.isEmpty()) {
    return QStringLiteral("a tela indicada em DISPLAY/WAYLAND_DISPLAY (%1) não está acessível")
        .arg(x.isEmpty() ? wayland : x);
  }
  return QStringLiteral(
      "nenhuma tela disponível: DISPLAY, WAYLAND_DISPLAY e QT_QPA_PLATFORM estão vazios");
#else
  return {};
#endif
}

}  // namespace cadrilumen
