; The Windows installer of Tolva (NSIS, built by scripts/build-windows.sh with makensis).
;
; Installs for the signed-in user alone, without administrator rights, into
; %LOCALAPPDATA%\Programs\Tolva: the program, its pages and assets. The program keeps its data
; in the data folder and its log in the log folder beside itself; neither is part of the
; package, so installing over an existing copy (a reinstall, or the silent install that an update
; runs) replaces the program and leaves both where they are. The uninstaller keeps them too
; unless the owner ticks their removal.
;
; Silent mode ("/S", optionally "/D=<folder>" last) is what the update runs.
;
; Defines passed by the build: VERSION (e.g. 1.5.24), SOURCE (the folder holding tolva.exe,
; public\ and assets\), OUTFILE.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef SOURCE
  !error "SOURCE is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "Tolva-Setup-${VERSION}.exe"
!endif

!define PRODUCT "Tolva"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolva"
!define SETTINGS_KEY "Software\Tolva"
!define SHORTCUT_MAIN "Tolva 근무·급여 관리"
!define SHORTCUT_COUNTER "Tolva 출퇴근 QR"
!define SHORTCUT_WORKER "Tolva 내 근무시간"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tolva"
InstallDirRegKey HKCU "${SETTINGS_KEY}" "InstallDir"
BrandingText "${PRODUCT} ${VERSION}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define MUI_ICON "${SOURCE}\assets\Tolva.ico"
!define MUI_UNICON "${SOURCE}\assets\Tolva.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tolva.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Tolva 시작"
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Korean"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileDescription" "Tolva ${VERSION} 설치 프로그램"
VIAddVersionKey /LANG=${LANG_KOREAN} "CompanyName" "Tolva"
VIAddVersionKey /LANG=${LANG_KOREAN} "LegalCopyright" "Tolva"

; A running Tolva holds its executable open: Windows refuses to replace it until the process
; has ended. The update's script waits for the old process already; this covers a start by
; hand and a wait that the system could not do.
!macro WaitForProgramFunction PREFIX
Function ${PREFIX}WaitForProgram
  StrCpy $0 0
  wait:
    IfFileExists "$INSTDIR\tolva.exe" 0 ready
    ClearErrors
    FileOpen $1 "$INSTDIR\tolva.exe" a
    IfErrors 0 opened
    IntOp $0 $0 + 1
    IntCmp $0 120 ready
    Sleep 500
    Goto wait
  opened:
    FileClose $1
  ready:
FunctionEnd
!macroend
!insertmacro WaitForProgramFunction ""
!insertmacro WaitForProgramFunction "un."

Section "Tolva 프로그램" SecProgram
  SectionIn RO
  SetShellVarContext current
  Call WaitForProgram
  SetOutPath "$INSTDIR"
  ; The pages and assets of the release replace the old ones whole, so no file that a release
  ; dropped stays behind; data\ and log\ are never touched here.
  RMDir /r "$INSTDIR\public"
  RMDir /r "$INSTDIR\assets"
  File "${SOURCE}\tolva.exe"
  File /r "${SOURCE}\public"
  File /r "${SOURCE}\assets"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Start-menu entries: the three pages and the uninstaller.
  SetOutPath "$INSTDIR"
  CreateDirectory "$SMPROGRAMS\Tolva"
  CreateShortCut "$SMPROGRAMS\Tolva\${SHORTCUT_MAIN}.lnk" "$INSTDIR\tolva.exe" "--open-path /" "$INSTDIR\tolva.exe" 0 SW_SHOWNORMAL "" "${SHORTCUT_MAIN}"
  CreateShortCut "$SMPROGRAMS\Tolva\${SHORTCUT_COUNTER}.lnk" "$INSTDIR\tolva.exe" "--open-path /counter.html" "$INSTDIR\tolva.exe" 0 SW_SHOWNORMAL "" "${SHORTCUT_COUNTER}"
  CreateShortCut "$SMPROGRAMS\Tolva\${SHORTCUT_WORKER}.lnk" "$INSTDIR\tolva.exe" "--open-path /worker.html" "$INSTDIR\tolva.exe" 0 SW_SHOWNORMAL "" "${SHORTCUT_WORKER}"
  CreateShortCut "$SMPROGRAMS\Tolva\Tolva 제거.lnk" "$INSTDIR\uninstall.exe"

  ; Windows' list of programs, for this user.
  WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tolva"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tolva.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Tolva"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; The desktop shortcuts that the program itself offers at its first start, with the same names,
; arguments, working folder, icon and descriptions.
Section "바탕화면 바로가기" SecDesktop
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  CreateShortCut "$DESKTOP\${SHORTCUT_MAIN}.lnk" "$INSTDIR\tolva.exe" "--open-path /" "$INSTDIR\tolva.exe" 0 SW_SHOWNORMAL "" "${SHORTCUT_MAIN}"
  CreateShortCut "$DESKTOP\${SHORTCUT_COUNTER}.lnk" "$INSTDIR\tolva.exe" "--open-path /counter.html" "$INSTDIR\tolva.exe" 0 SW_SHOWNORMAL "" "${SHORTCUT_COUNTER}"
  CreateShortCut "$DESKTOP\${SHORTCUT_WORKER}.lnk" "$INSTDIR\tolva.exe" "--open-path /worker.html" "$INSTDIR\tolva.exe" 0 SW_SHOWNORMAL "" "${SHORTCUT_WORKER}"
SectionEnd

; A silent install (an update) leaves the desktop as the owner keeps it: it makes the desktop
; shortcuts only where the program is installed for the first time.
Function .onInit
  IfSilent 0 done
  ReadRegStr $0 HKCU "${SETTINGS_KEY}" "InstallDir"
  StrCmp $0 "" done
  !insertmacro UnselectSection ${SecDesktop}
  done:
FunctionEnd

Section "-un.Program"
  SetShellVarContext current
  Call un.WaitForProgram
  Delete "$INSTDIR\tolva.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir /r "$INSTDIR\public"
  RMDir /r "$INSTDIR\assets"
  Delete "$SMPROGRAMS\Tolva\*.lnk"
  RMDir "$SMPROGRAMS\Tolva"
  Delete "$DESKTOP\${SHORTCUT_MAIN}.lnk"
  Delete "$DESKTOP\${SHORTCUT_COUNTER}.lnk"
  Delete "$DESKTOP\${SHORTCUT_WORKER}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${SETTINGS_KEY}"
SectionEnd

; Off unless ticked: the records of the shop are the owner's, and a reinstall or a move to a new
; PC starts from them.
Section /o "un.근무·급여 데이터와 백업, 로그까지 삭제" SecRemoveData
  RMDir /r "$INSTDIR\data"
  RMDir /r "$INSTDIR\log"
SectionEnd

Section "-un.Folder"
  ; Removed only when nothing is left in it, the data and log folders above included.
  RMDir "$INSTDIR"
SectionEnd
