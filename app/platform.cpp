#include "platform.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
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

QString _toolkit_problem() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    if (!qEnvironmentVariableIsEmpty(name)) {
      return {};
    }
  }
  return QStringLiteral(
      "nenhuma tela disponível: DISPLAY, WAYLAND_DISPLAY e QT_QPA_PLATFORM estão vazios");
#else
  return {};
#endif
}

}  // namespace cadrilumen
