; The Windows installer: for the current user only, no administrator rights, into the user's own programs
; folder. The files it installs are listed by dev.sh from the package folder; the installed version's list
; stays in the program's folder (LIST below), so an upgrade first removes what the version before it put
; there, and the uninstaller removes what any version left, each folder when it is empty: a download saved
; into the program's folder stays. Nothing is touched while the program runs: this version holds
; PROGRAM_MUTEX, and every version shows its window and keeps its exe locked. The list is never followed
; through a link or junction, and an uninstaller in the chosen folder runs only when it is this program's.
; makensis -DVERSION=... -DPACKAGE_FILES=... -DLIST_LINES=... -DREMOVE_FILES=... -DPROGRAM_MUTEX=...
;          -DOUTPUT=... -DICON=... -DSIZE_KB=... [-DSIGN=COMMAND: signs the installer and the uninstaller]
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
!define UNINSTALLER "desinstalar.exe"
!define CLEANER "vostrel-tube-desinstalar.exe"  ; the uninstaller's copy that removes it after a run in place
!define CLEAN_OPTION "/LIMPAR"
; The program's own data: its log and the tools it fetched for itself.
!define DATA_FOLDER "$LOCALAPPDATA\vostrel-tube"
; Exit codes beside NSIS's own (0 done, 1 cancelled by the user, 2 stopped by the installer).
!define EXIT_PROGRAM_OPEN 3
!define EXIT_OLD_WINDOWS 4
!define EXIT_FOREIGN_FOLDER 5
!define FOREIGN_FOLDER_TEXT "A pasta escolhida tem outro programa; escolha outra pasta"
; Windows' file attributes and file type
!define ATTRIBUTE_DIRECTORY 0x10
!define ATTRIBUTE_DEVICE 0x40
!define ATTRIBUTE_REPARSE_POINT 0x400
!define FILE_TYPE_DISK 1
!define /math LONGEST_READ ${NSIS_MAX_STRLEN} - 1  ; characters FileReadUTF16LE gives at once

!ifdef SIGN
  ; The command is given the file's path; it signs it in place.
  !finalize '${SIGN} "%1"'
  !if ${NSIS_PACKEDVERSION} >= 0x03008000
    !uninstfinalize '${SIGN} "%1"'
  !endif
!endif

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
; Where a user meets the warnings of an unsigned program, and what to do about each.
!define MUI_WELCOMEPAGE_TEXT "Este assistente instala o ${PRODUCT} ${VERSION} só para você, sem pedir \
  direitos de administrador.$\r$\n$\r$\nO programa não tem assinatura digital, e o Windows avisa:$\r$\n\
  - o navegador pode dizer que o arquivo não é baixado com frequência: escolha Manter;$\r$\n\
  - o SmartScreen mostra $\"O Windows protegeu o computador$\": clique em $\"Mais informações$\" e em \
  $\"Executar assim mesmo$\";$\r$\n\
  - o Controle Inteligente de Aplicativos do Windows 11, quando ligado, bloqueia programas sem assinatura \
  e não deixa abrir: só desligando-o o programa roda.$\r$\nCada versão nova pede isso de novo.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE check_chosen_folder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_TEXT_TOP "O registro do programa e o yt-dlp que ele baixou para si ficam em \
  %LOCALAPPDATA%\vostrel-tube. Marque a caixa para removê-los também; sem marcar, eles ficam."
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_COMPONENTS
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
    Call ${un}is_program_running
    Pop $0
    ${If} $0 == 0
      ${Break}
    ${EndIf}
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

; 1 on the stack while any version of the program runs: this one holds the mutex; every one shows its
; window (Qt's, with the program's title: an Explorer window of the folder has the same title) and keeps
; the installed vostrel-tube.exe locked, so it cannot be opened for writing.
Function ${un}is_program_running
  Push $0
  Push $1
  Push $2
  StrCpy $2 0
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${PROGRAM_MUTEX}") p .r0'  ; SYNCHRONIZE
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    StrCpy $2 1
  ${EndIf}
  StrCpy $0 0
  ${DoWhile} $2 == 0
    System::Call 'user32::FindWindowExW(p 0, p r0, p 0, w "${PRODUCT}") p .r0'
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'user32::GetClassNameW(p r0, w .r1, i ${NSIS_MAX_STRLEN}) i'
    StrCpy $1 $1 2
    ${If} $1 S== "Qt"
      StrCpy $2 1
    ${EndIf}
  ${Loop}
  ${If} $2 == 0
  ${AndIf} ${FileExists} "$INSTDIR\vostrel-tube.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\vostrel-tube.exe" a  ; opened, never written
    ${If} ${Errors}
      StrCpy $2 1
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
  StrCpy $0 $2
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; The real path of the file or folder on the stack, every link and junction on the way followed ("" when
; it cannot be opened).
Function ${un}real_path
  Exch $0
  Push $1
  Push $2
  System::Call 'kernel32::CreateFileW(w r0, i 0, i 7, p 0, i 3, i 0x02000000, p 0) p .r1'  ; any kind, followed
  StrCpy $0 ""
  ${If} $1 P<> -1
    System::Call 'kernel32::GetFinalPathNameByHandleW(p r1, w .r0, i ${NSIS_MAX_STRLEN}, i 0) i .r2'
    System::Call 'kernel32::CloseHandle(p r1)'
    ${If} $2 = 0
    ${OrIf} $2 >= ${NSIS_MAX_STRLEN}
      StrCpy $0 ""
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; 1 on the stack when the path on the stack names a plain file: not a folder, a device or a link, reached
; through no link or junction below $INSTDIR (the path is relative to it); 0 otherwise, or when it is not
; there at all.
Function ${un}is_plain_file
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $2 0
  StrCpy $3 1  ; the answer so far
  ${Do}
    ; Each folder on the way, then the file itself.
    StrCpy $1 $0 1 $2
    ${If} $1 == "\"
    ${OrIf} $1 == ""
      StrCpy $4 $0 $2
      System::Call 'kernel32::GetFileAttributesW(w "$INSTDIR\$4") i .r4'
      ${If} $4 = -1
      ${OrIf} $4 & ${ATTRIBUTE_REPARSE_POINT}
      ${OrIf} $4 & ${ATTRIBUTE_DEVICE}
        StrCpy $3 0
        ${Break}
      ${EndIf}
      ${If} $1 == ""
        ${If} $4 & ${ATTRIBUTE_DIRECTORY}
          StrCpy $3 0
        ${EndIf}
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  ${If} $3 == 1
    ; Where the path really leads, every link and junction followed (wine shows a link as what it
    ; leads to, with no mark of its own): it must be the very file the path names below the folder's own
    ; real path. A device's name (NUL, CON, COM1) looks like a plain file to the attributes: its type tells.
    StrCpy $3 0
    Push "$INSTDIR"
    Call ${un}real_path
    Pop $4
    Push "$INSTDIR\$0"
    Call ${un}real_path
    Pop $1
    ${If} $4 != ""
    ${AndIf} $1 == "$4\$0"  ; Windows' own comparison: letter case does not count
      System::Call 'kernel32::CreateFileW(w "$INSTDIR\$0", i 0, i 7, p 0, i 3, i 0x02000000, p 0) p .r1'
      ${If} $1 P<> -1
        System::Call 'kernel32::GetFileType(p r1) i .r2'
        System::Call 'kernel32::CloseHandle(p r1)'
        ${If} $2 = ${FILE_TYPE_DISK}
          StrCpy $3 1
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${EndIf}
  StrCpy $0 $3
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Removes the files named in $INSTDIR\LIST (paths relative to $INSTDIR, one a line, UTF-16), then each of
; their folders that is left empty. A line that could name anything else is passed over (the list lies in
; a folder the user can write to), as is one longer than a line NSIS reads at once (no list this installer
; writes has one); only a plain file reached through no link or junction is removed. A file that cannot
; be removed is appended to $PLUGINSDIR\left.txt, so the next list still names it.
Function ${un}remove_listed_files
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  ClearErrors
  FileOpen $0 "$INSTDIR\${LIST}" r
  ${IfNot} ${Errors}
    FileOpen $4 "$PLUGINSDIR\left.txt" a
    FileSeek $4 0 END
    StrCpy $5 0  ; 1 while the rest of a long line is read
    ${Do}
      ClearErrors
      FileReadUTF16LE $0 $1
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      ; A piece that fills the whole read and ends without a line break is part of a longer line.
      StrLen $2 $1
      StrCpy $3 $1 1 -1
      ${If} $2 >= ${LONGEST_READ}
      ${AndIf} $3 != "$\n"
        StrCpy $5 1
        ${Continue}
      ${EndIf}
      ${If} $5 == 1
        StrCpy $5 0
        ${Continue}
      ${EndIf}
      ${TrimNewLines} $1 $1
      Push $1
      Call ${un}is_inside_folder
      Pop $2
      ${If} $2 == 1
        Push $1
        Call ${un}is_plain_file
        Pop $2
      ${EndIf}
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
  Pop $5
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

; The product name in the version resource of the file on the stack ("" without one), in its first language.
Function product_name_of
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $4 $0
  StrCpy $0 ""
  System::Call 'version::GetFileVersionInfoSizeW(w r4, p 0) i .r1'
  ${If} $1 > 0
    System::Alloc $1
    Pop $2
    System::Call 'version::GetFileVersionInfoW(w r4, i 0, i r1, p r2) i .r3'
    ${If} $3 <> 0
      ; The block of the file's first language and code page, named in lower-case hex as NSIS writes it.
      System::Call 'version::VerQueryValueW(p r2, w "\VarFileInfo\Translation", *p .r1, *i .r3) i .r3'
      ${If} $3 <> 0
        System::Call '*$1(&i2 .r1, &i2 .r3)'
        IntFmt $1 "%04x" $1
        IntFmt $3 "%04x" $3
        System::Call 'version::VerQueryValueW(p r2, w "\StringFileInfo\$1$3\ProductName", *p .r1, *i .r3) i .r3'
        ${If} $3 <> 0
          System::Call 'kernel32::lstrcpynW(w .r0, p r1, i ${NSIS_MAX_STRLEN}) p'
        ${EndIf}
      ${EndIf}
    ${EndIf}
    System::Free $2
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; 1 on the stack when $INSTDIR's uninstaller is this program's own: the program's uninstall entry names
; this folder and the file's version resource names the program. Only then is it ever run.
Function is_own_uninstaller
  Push $0
  Push $1
  StrCpy $0 0
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
  ${AndIf} $1 != ""
    GetFullPathName $1 $1
    ${If} $1 == $INSTDIR  ; Windows' own comparison: letter case does not count
      Push "$INSTDIR\${UNINSTALLER}"
      Call product_name_of
      Pop $1
      ${If} $1 S== "${PRODUCT}"
        StrCpy $0 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd

; 1 on the stack when $INSTDIR holds another program: an uninstaller that is not this program's (its own
; name with another product in its version resource, or another installer's usual names).
Function holds_another_program
  Push $0
  Push $1
  StrCpy $0 0
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    Push "$INSTDIR\${UNINSTALLER}"
    Call product_name_of
    Pop $1
    ${If} $1 S!= "${PRODUCT}"
      StrCpy $0 1
    ${EndIf}
  ${EndIf}
  ${If} $0 == 0
    FindFirst $1 $0 "$INSTDIR\unins*.exe"
    FindClose $1
    ${If} $0 == ""
      StrCpy $0 0
    ${Else}
      StrCpy $0 1
    ${EndIf}
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd

; The directory page's check: a folder with another program in it is refused, and the page stays.
Function check_chosen_folder
  Push $0
  Call holds_another_program
  Pop $0
  ${If} $0 == 1
    MessageBox MB_ICONEXCLAMATION "${FOREIGN_FOLDER_TEXT}." /SD IDOK
    Pop $0
    Abort
  ${EndIf}
  Pop $0
FunctionEnd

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
  ; A silent run has its folder now (/D= or the one installed before) and no page to choose another.
  ${If} ${Silent}
    Call holds_another_program
    Pop $0
    ${If} $0 == 1
      SetErrorLevel ${EXIT_FOREIGN_FOLDER}
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
  ClearErrors
  ${GetOptions} $CMDLINE "${CLEAN_OPTION}" $0
  ${IfNot} ${Errors}
    ; The copy left by an uninstall run in place: waits up to 10 s for that one to end, removes it and
    ; the folder if it is empty, and ends without a page.
    ${For} $0 1 50
      Delete "$INSTDIR\${UNINSTALLER}"
      ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
        ${Break}
      ${EndIf}
      Sleep 200
    ${Next}
    RMDir "$INSTDIR"
    Quit
  ${EndIf}
  Call un.wait_for_program_to_close
FunctionEnd

Section "Programa"
  InitPluginsDir
  Call wait_for_program_to_close  ; it may have been started while the pages were shown
  ${If} ${FileExists} "$INSTDIR\${LIST}"
    Call remove_listed_files
  ${Else}
    ; A version from before the list: its uninstaller knows its files. Run in place (_?=), it waits.
    Call is_own_uninstaller
    Pop $0
    ${If} $0 == 1
      ExecWait '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
    ${EndIf}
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
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ; Started from the shortcut, the program saves into Documentos when no folder is given, not into its own.
  SetOutPath "$DOCUMENTS"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\vostrel-tube.exe" "" "$INSTDIR\vostrel-tube.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Vostrel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vostrel-tube.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  ; Run in place, so its exit code is its own (3 while the program runs) and not that of a copy's start.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "-un.Programa"
  InitPluginsDir
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Call un.remove_listed_files
  !include "${REMOVE_FILES}"  ; this version's own files, should the list be gone
  Delete "$INSTDIR\${LIST}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
  ${AndIf} $EXEDIR == $INSTDIR
    ; Run in place (the quiet uninstall), the uninstaller cannot remove itself while it runs: a copy of it
    ; in the temporary folder does, once this one has ended, and removes the folder if it is empty.
    CopyFiles /SILENT "$EXEPATH" "$TEMP\${CLEANER}"
    Exec '"$TEMP\${CLEANER}" ${CLEAN_OPTION} _?=$INSTDIR'
  ${EndIf}
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless ticked on the page: a silent uninstall keeps the log and the tools.
Section /o "un.Registro e ferramentas baixadas"
  ${If} ${FileExists} "${DATA_FOLDER}\*.*"
    System::Call 'kernel32::GetFileAttributesW(w "${DATA_FOLDER}") i .r0'
    ${IfNot} $0 & ${ATTRIBUTE_REPARSE_POINT}
      Push $INSTDIR
      StrCpy $INSTDIR "${DATA_FOLDER}"  ; the checks below look below $INSTDIR
      Push "registro.txt"
      Call un.is_plain_file
      Pop $0
      ${If} $0 == 1
        Delete "$INSTDIR\registro.txt"
      ${EndIf}
      System::Call 'kernel32::GetFileAttributesW(w "$INSTDIR\ferramentas") i .r0'
      ${If} $0 <> -1
      ${AndIfNot} $0 & ${ATTRIBUTE_REPARSE_POINT}
        FindFirst $1 $2 "$INSTDIR\ferramentas\*"
        ${DoWhile} $2 != ""
          Push "ferramentas\$2"
          Call un.is_plain_file
          Pop $0
          ${If} $0 == 1
            Delete "$INSTDIR\ferramentas\$2"
          ${EndIf}
          FindNext $1 $2
        ${Loop}
        FindClose $1
        RMDir "$INSTDIR\ferramentas"
      ${EndIf}
      RMDir "$INSTDIR"
      Pop $INSTDIR
    ${EndIf}
  ${EndIf}
SectionEnd
