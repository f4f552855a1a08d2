// What the entry point needs from the operating system: the installer's running mark and
// whether a window toolkit platform is there at all.
#pragma once

#include <QString>

namespace cadrilumen {

// On Windows, creates the named mutex "CadriLumenEditorRunning" that the installer looks for and
// holds it until the process ends. Errors are ignored; elsewhere it does nothing.
void _marcar_em_execucao();

// Why Qt could not open its platform here (empty when it can). Decided before any Qt GUI object
// exists, because Qt ends the process when no platform plugin can start.
QString _toolkit_problem();

}  // namespace cadrilumen
