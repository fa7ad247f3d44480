; The Windows installer: for the current user only, no administrator rights, into the user's own programs
; folder. The files it installs are listed by dev.sh from the package folder; the installed version's list
; stays in the program's folder (LIST below), so an upgrade first removes what the version before it put
; there, and the uninstaller removes what any version left, each folder when it is empty: a download saved
; into the program's folder stays. Nothing is touched while the program runs (it holds PROGRAM_MUTEX).
; makensis -DVERSION=... -DPACKAGE_FILES=... -DLIST_LINES=... -DREMOVE_FILES=... -DPROGRAM_MUTEX=...
;          -DOUTPUT=... -DICON=... -DSIZE_KB=...
Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}  ; Windows 10 and 11: what the version check reads
XPStyle on  ; common controls 6, where the task dialog lives
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "x64.nsh"
!include "WinVer.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "TextFunc.nsh"

!define PRODUCT "Vostrel-Tube Downloader"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VostrelTube"
!define LIST "arquivos-instalados.txt"
; Exit codes beside NSIS's own (0 done, 1 cancelled by the user, 2 stopped by the installer).
!define EXIT_PROGRAM_OPEN 3
!define EXIT_OLD_WINDOWS 4

Name "${PRODUCT}"
OutFile "${OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1046 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do ${PRODUCT}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "© Vostrel"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\vostrel-tube.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

; The functions below exist twice, once for the installer and once (prefix "un.") for the uninstaller.
!macro SHARED_FUNCTIONS un
!if "${un}" == "un."
  !define /redef DIALOG_TITLE "$(^UninstallCaption)"
!else
  !define /redef DIALOG_TITLE "$(^SetupCaption)"
!endif
; Returns when the program is not running. While it runs, asks the user to close it, with "Tentar de novo"
; and "Cancelar" (a task dialog: a message box would name its buttons in the system's language); Cancelar
; ends here, before anything was changed. A silent run cannot ask: it ends at once with EXIT_PROGRAM_OPEN.
Function ${un}wait_for_program_to_close
  Push $0
  Push $1
  Push $2
  Push $3
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${PROGRAM_MUTEX}") p .r0'  ; SYNCHRONIZE
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ${If} ${Silent}
      SetErrorLevel ${EXIT_PROGRAM_OPEN}
      Quit
    ${EndIf}
    ; TASKDIALOG_BUTTON and TASKDIALOGCONFIG are packed (160 bytes on x64); 4 is IDRETRY, 2 IDCANCEL,
    ; 0x8 lets Esc cancel, 0xFFFF is the warning icon.
    System::Call '*(i 4, w "Tentar de novo", i 2, w "Cancelar") p .r1'
    System::Call '*(i 160, p $HWNDPARENT, p 0, i 0x8, i 0, w "${DIALOG_TITLE}", p 0xFFFF, \
      w "O ${PRODUCT} está aberto.", \
      w "Feche o programa e clique em Tentar de novo. Cancelar sai sem mudar nada.", \
      i 2, p r1, i 4, i 0, p 0, i 0, p 0, p 0, p 0, p 0, p 0, p 0, p 0, p 0, i 0) p .r2'
    StrCpy $3 0
    System::Call 'comctl32::TaskDialogIndirect(p r2, *i .r3, p 0, p 0) i .r0'
    System::Free $2
    System::Free $1
    ${If} $0 != 0  ; no task dialog here: the message box, with the system's names for the same buttons
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "O ${PRODUCT} está aberto.$\r$\nFeche o programa e tente de novo; Cancelar sai sem mudar nada." \
        IDRETRY retry
      StrCpy $3 2
      Goto answered
      retry:
      StrCpy $3 4
      answered:
    ${EndIf}
    ${If} $3 != 4
      SetErrorLevel 1
      Quit
    ${EndIf}
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Removes the files named in $INSTDIR\LIST (paths relative to $INSTDIR, one a line, UTF-16), then each of
; their folders that is left empty. A line that could name anything else is passed over (the list lies in
; a folder the user can write to); a file that
; cannot be removed is appended to $PLUGINSDIR\left.txt, so the next list still names it.
Function ${un}remove_listed_files
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  ClearErrors
  FileOpen $0 "$INSTDIR\${LIST}" r
  ${IfNot} ${Errors}
    FileOpen $4 "$PLUGINSDIR\left.txt" a
    FileSeek $4 0 END
    ${Do}
      ClearErrors
      FileReadUTF16LE $0 $1
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      ${TrimNewLines} $1 $1
      Push $1
      Call ${un}is_inside_folder
      Pop $2
      ${If} $2 == 1
        Delete "$INSTDIR\$1"
        ${If} ${FileExists} "$INSTDIR\$1"
          FileWriteUTF16LE $4 "$1$\r$\n"
        ${EndIf}
        ${GetParent} "$INSTDIR\$1" $3
        ${Do}
          ${If} $3 == $INSTDIR
          ${OrIf} $3 == ""
            ${Break}
          ${EndIf}
          RMDir $3
          ${GetParent} $3 $3
        ${Loop}
      ${EndIf}
    ${Loop}
    FileClose $4
    FileClose $0
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; 1 on the stack when the relative path on the stack names one file inside $INSTDIR: not empty, no drive,
; no leading separator, no "..", and no wildcard (Delete would take every file that matches).
Function ${un}is_inside_folder
  Exch $0
  Push $1
  Push $2
  StrCpy $1 $0 1
  ${If} $0 == ""
  ${OrIf} $1 == "\"
  ${OrIf} $1 == "/"
    StrCpy $0 0
  ${Else}
    StrCpy $2 0
    ${Do}
      StrCpy $1 $0 2 $2
      ${If} $1 == ""
        StrCpy $0 1
        ${Break}
      ${EndIf}
      StrCpy $1 $0 1 $2
      ${If} $1 == ":"
      ${OrIf} $1 == "*"
      ${OrIf} $1 == "?"
        StrCpy $0 0
        ${Break}
      ${EndIf}
      StrCpy $1 $0 2 $2
      ${If} $1 == ".."
        StrCpy $0 0
        ${Break}
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro SHARED_FUNCTIONS ""
!insertmacro SHARED_FUNCTIONS "un."

Function .onInit
  SetShellVarContext current
  ; Qt 6 runs on the 64-bit Windows 10 and 11 only.
  ${IfNot} ${RunningX64}
  ${OrIfNot} ${AtLeastWin10}
    MessageBox MB_ICONSTOP "O ${PRODUCT} precisa do Windows 10 ou do Windows 11, de 64 bits." /SD IDOK
    SetErrorLevel ${EXIT_OLD_WINDOWS}
    Quit
  ${EndIf}
  Call wait_for_program_to_close
FunctionEnd

Function un.onInit
  SetShellVarContext current
  Call un.wait_for_program_to_close
FunctionEnd

Section "Programa"
  InitPluginsDir
  Call wait_for_program_to_close  ; it may have been started while the pages were shown
  ${If} ${FileExists} "$INSTDIR\${LIST}"
    Call remove_listed_files
  ${ElseIf} ${FileExists} "$INSTDIR\desinstalar.exe"
    ; A version from before the list: its uninstaller knows its files. Run in place (_?=), it waits.
    ExecWait '"$INSTDIR\desinstalar.exe" /S _?=$INSTDIR'
  ${EndIf}
  !include "${PACKAGE_FILES}"
  ; The new list: this version's files, then any of the old one's that could not be removed.
  FileOpen $0 "$INSTDIR\${LIST}" w
  FileWriteUTF16LE /BOM $0 ""
  !include "${LIST_LINES}"
  FileOpen $1 "$PLUGINSDIR\left.txt" r
  ${Do}
    ClearErrors
    FileReadUTF16LE $1 $2
    ${If} ${Errors}
      ${Break}
    ${EndIf}
    FileWriteUTF16LE $0 $2
  ${Loop}
  FileClose $1
  FileClose $0
  WriteUninstaller "$INSTDIR\desinstalar.exe"
  ; Started from the shortcut, the program saves into Documentos when no folder is given, not into its own.
  SetOutPath "$DOCUMENTS"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\vostrel-tube.exe" "" "$INSTDIR\vostrel-tube.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Vostrel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vostrel-tube.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\desinstalar.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\desinstalar.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  InitPluginsDir
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Call un.remove_listed_files
  !include "${REMOVE_FILES}"  ; this version's own files, should the list be gone
  Delete "$INSTDIR\${LIST}"
  Delete "$INSTDIR\desinstalar.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
