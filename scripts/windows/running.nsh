; Shared by the installer and the uninstaller: the program's window holds the named mutex
; "CadriLumenEditorRunning" while it is open, and replacing or removing its files under it would
; break the running program. Quits with exit code 2 then, after a Portuguese message (none with
; /S), so a caller sees the refusal.
!macro RefuseWhileRunning APP action
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "CadriLumenEditorRunning") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OK|MB_ICONEXCLAMATION "O ${APP} está aberto. Feche a janela do programa e ${action} de novo." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend
