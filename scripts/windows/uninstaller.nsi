; The uninstaller of CadriLumen Editor, desinstalar.exe, built by scripts/build-windows.sh and
; carried by the installer:
;   makensis -DVERSION=<x.y.z> -DFILES=<its uninstall list> -DOUTFILE=<desinstalar.exe>
;            -DICON=<icon.ico>
; An ordinary NSIS program, not one made by WriteUninstaller: those copy themselves to %TEMP%,
; start the copy and exit 0 at once, so whoever ran one (desinstalar.exe /S in a script) never
; learns that it refused. This one runs in place, so its exit code is the outcome: 0 removed,
; 1 the user said no, 2 the program's window is open. It removes the files the installer put
; there and the Start-menu shortcut, keeps the settings in %APPDATA%, and at the end moves
; itself out of the folder (a running program cannot be deleted, but it can be renamed) so the
; folder goes too.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
!include "LogicLib.nsh"
!include "running.nsh"  ; makensis works in the script's folder

!define APP "CadriLumen Editor"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\CadriLumenEditor"

Name "${APP} ${VERSION}"
Caption "Desinstalar o ${APP}"
OutFile "${OUTFILE}"
Icon "${ICON}"
BrandingText "${APP} ${VERSION}"
ShowInstDetails nevershow
AutoCloseWindow true
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1046 "ProductName" "${APP}"
VIAddVersionKey /LANG=1046 "FileDescription" "Desinstalador do ${APP}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "CadriLumen"

Page instfiles
LoadLanguageFile "${NSISDIR}\Contrib\Language files\PortugueseBR.nlf"

Function .onInit
  !insertmacro RefuseWhileRunning "${APP}" "rode o desinstalador"
  StrCpy $INSTDIR $EXEDIR
  MessageBox MB_YESNO|MB_ICONQUESTION "Remover o ${APP} de $INSTDIR? As configurações ficam guardadas." /SD IDYES IDYES remove
  SetErrorLevel 1
  Quit
  remove:
FunctionEnd

Section
  Delete "$SMPROGRAMS\${APP}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The files installed, one by one (FILES lists them), not the whole folder: the user may have
  ; chosen a folder of their own. Then this program, then the folder itself, once empty.
  !include "${FILES}"
  GetTempFileName $0
  Delete "$0"
  ClearErrors
  Rename "$EXEPATH" "$0"
  ${If} ${Errors}
    ; Where a running program cannot be moved (Wine, another drive), a hidden cmd removes it
    ; and the folder once this process has ended.
    ExecShell "open" "$SYSDIR\cmd.exe" '/c ping -n 3 127.0.0.1 >nul & del /f /q "$EXEPATH" & rmdir "$INSTDIR"' SW_HIDE
  ${EndIf}
  RMDir "$INSTDIR"
SectionEnd
