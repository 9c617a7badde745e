; The Windows installer: a per-user installation that needs no administrator rights.
; Built by the torvane_installer target (cmake/windows_packaging.cmake) with
;   makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DSTAGE=<cmake --install folder>
;            -DFILES=<installer-files.nsh> -DICON=<torvane.ico> -DOUTFILE=<setup.exe> installer.nsi
; FILES lists each staged file twice, to write it and to delete it, so that the uninstaller removes
; exactly what this installer wrote and never a file the user keeps in the same folder.

; 64-bit like the program, which also lets it run under a Wine that has no 32-bit side.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "${FILES}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Torvane"
!define SHORTCUTS "$SMPROGRAMS\Torvane"

Name "Torvane"
OutFile "${OUTFILE}"
RequestExecutionLevel user
; Browsing appends "Torvane" to the folder the user picks, so the program gets a folder of its own.
InstallDir "$LOCALAPPDATA\Programs\Torvane"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Torvane ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Torvane"
VIAddVersionKey /LANG=0 "CompanyName" "Torvane"
VIAddVersionKey /LANG=0 "LegalCopyright" "Torvane"
VIAddVersionKey /LANG=0 "FileDescription" "Torvane Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\torvane.exe"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used where the system's is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Torvane"
  ; An earlier version's uninstaller takes away its own files first, so that none it had and this
  ; version dropped is left behind. _?= keeps it in place and makes the call wait for it, but then it
  ; cannot delete itself.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\Uninstall.exe"
    ExecWait '"$0\Uninstall.exe" /S _?=$0'
    Delete "$0\Uninstall.exe"
    RMDir "$0"
  ${EndIf}

  !insertmacro TORVANE_INSTALL_FILES
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The shortcuts start the program in its own folder: CreateShortcut takes the output folder.
  SetOutPath "$INSTDIR"
  CreateDirectory "${SHORTCUTS}"
  CreateShortcut "${SHORTCUTS}\Torvane.lnk" "$INSTDIR\torvane.exe" "" "$INSTDIR\torvane.exe" 0
  CreateShortcut "${SHORTCUTS}\Torvane 在线客服.lnk" "$INSTDIR\torvane.exe" "--cs" "$INSTDIR\torvane.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Torvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Torvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\torvane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${TORVANE_INSTALLED_KB}
SectionEnd

Section "Uninstall"
  !insertmacro TORVANE_UNINSTALL_FILES
  Delete "$INSTDIR\Uninstall.exe"
  ; Not /r: a folder the user also keeps files in stays, with those files.
  RMDir "$INSTDIR"

  Delete "${SHORTCUTS}\Torvane.lnk"
  Delete "${SHORTCUTS}\Torvane 在线客服.lnk"
  RMDir "${SHORTCUTS}"

  ; Last, so that the key's going means the uninstaller has finished.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
