; The per-user installer of CadriLumen Editor, built by scripts/build-windows.sh:
;   makensis -DVERSION=<x.y.z> -DPROGRAM=<program folder> -DFILES=<its uninstall list>
;            -DOUTFILE=<setup.exe> -DICON=<icon.ico>
; Installs into %LOCALAPPDATA%\Programs without administrator rights, adds a Start-menu shortcut
; and an uninstaller that removes the program folder and keeps the settings in %APPDATA%. Both
; refuse while the program's window is open (it holds the mutex "CadriLumenEditorRunning"):
; replacing its files under it would break the running program. /S runs either silently.
; 64-bit, like the program: it runs where the program does, Wine without its 32-bit part too.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
!include "LogicLib.nsh"

!define APP "CadriLumen Editor"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\CadriLumenEditor"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "${APP} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1046 "ProductName" "${APP}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do ${APP}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "CadriLumen"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LoadLanguageFile "${NSISDIR}\Contrib\Language files\PortugueseBR.nlf"

; Quits with exit code 2 when the program's window is open.
!macro RefuseWhileRunning action
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "CadriLumenEditorRunning") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OK|MB_ICONEXCLAMATION "O ${APP} está aberto. Feche a janela do programa e ${action} de novo." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

Function .onInit
  !insertmacro RefuseWhileRunning "rode o instalador"
FunctionEnd

Function un.onInit
  !insertmacro RefuseWhileRunning "rode o desinstalador"
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  File /r "${PROGRAM}/*"
  WriteUninstaller "$INSTDIR\desinstalar.exe"
  CreateShortCut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\cadrilumen-editor.exe" "" \
    "$INSTDIR\cadrilumen-editor.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "CadriLumen"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\cadrilumen-editor.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\desinstalar.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\desinstalar.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${APP}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The files installed, one by one (FILES lists them), not the whole folder: the user may have
  ; chosen a folder of their own. Then the folder itself, once empty.
  !include "${FILES}"
  Delete "$INSTDIR\desinstalar.exe"
  RMDir "$INSTDIR"
SectionEnd
