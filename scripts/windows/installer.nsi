; The per-user installer of CadriLumen Editor, built by scripts/build-windows.sh:
;   makensis -DVERSION=<x.y.z> -DPROGRAM=<program folder> -DUNINSTALLER=<desinstalar.exe>
;            -DOUTFILE=<setup.exe> -DICON=<icon.ico>
; Installs into %LOCALAPPDATA%\Programs without administrator rights, adds a Start-menu shortcut
; and the uninstaller (uninstaller.nsi) that removes the program folder and keeps the settings in
; %APPDATA%. Both refuse while the program's window is open (running.nsh). /S runs either
; silently.
; 64-bit, like the program: it runs where the program does, Wine without its 32-bit part too.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
!include "LogicLib.nsh"
!include "running.nsh"  ; makensis works in the script's folder

!define APP "CadriLumen Editor"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\CadriLumenEditor"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
Icon "${ICON}"
BrandingText "${APP} ${VERSION}"
ShowInstDetails nevershow
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1046 "ProductName" "${APP}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do ${APP}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "CadriLumen"

Page directory
Page instfiles
LoadLanguageFile "${NSISDIR}\Contrib\Language files\PortugueseBR.nlf"

Function .onInit
  !insertmacro RefuseWhileRunning "${APP}" "rode o instalador"
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  File /r "${PROGRAM}/*"
  File "/oname=desinstalar.exe" "${UNINSTALLER}"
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
