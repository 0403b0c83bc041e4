# The Windows packages: an installer (NSIS) and a zip of the staged setup folder, made with
# `cpack -G "NSIS;ZIP"` in the build folder after the build: dorvik-<version>-win64.exe and .zip.
#
# Only the programs, their DLLs and Qt's translations are packaged (dvsc\, Qt's plugin folders and
# translations\ kept): the staged folder may also hold settings, logs and hand-off files from trial
# runs, which must never ship.
# They are picked at install time, so whatever the build staged (the setup tool and its Qt DLLs
# when Qt was given) is in the package, with our licence text. The packages get them stripped of
# their debug information (CPACK_STRIP_FILES; dvsc.exe goes from 9 MB to 1.3 MB); the build folder
# keeps the unstripped ones for debugging.
string(CONFIGURE [=[
  file(GLOB_RECURSE programs RELATIVE "@DORVIK_SETUP_DIR@" "@DORVIK_SETUP_DIR@/*.exe" "@DORVIK_SETUP_DIR@/*.dll"
       "@DORVIK_SETUP_DIR@/translations/*.qm")
  # dorvika.exe is a self-update's download, not a program of the build.
  list(FILTER programs EXCLUDE REGEX "(^|/)dorvika\\.exe$")
  foreach(program IN LISTS programs)
    get_filename_component(folder "${program}" DIRECTORY)
    file(INSTALL "@DORVIK_SETUP_DIR@/${program}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${folder}")
    if(CMAKE_INSTALL_DO_STRIP AND program MATCHES "\\.(exe|dll)$")
      execute_process(COMMAND "@CMAKE_STRIP@" --strip-unneeded "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${program}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
]=] install_programs @ONLY)
install(CODE "${install_programs}")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/windows/licence.txt DESTINATION .)

set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME dorvik)
set(CPACK_PACKAGE_VENDOR dorvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Připomínky zakázek a zařízení a zálohy databáze servisu")
set(CPACK_PACKAGE_FILE_NAME dorvik-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY dorvik)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/packaging/windows/licence.txt)
set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_STRIP_FILES ON)

# --- NSIS ---
# makensis builds a 32-bit installer unless told otherwise; the programs are 64-bit ones.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME dorvik)
set(CPACK_NSIS_DISPLAY_NAME "dorvik ${PROJECT_VERSION}")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)

# Before the files are copied: a running service holds dvsc.exe open, so an upgrade stops it first.
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS [=[
  nsExec::ExecToLog '"$SYSDIR\net.exe" stop dvservice'
  Pop $0
]=])

# After the files: register the service (automatic start). A registration from this folder (an
# upgrade) is kept; one from another folder is made anew from this one. The service starts at once
# only when the settings file is there, i.e. over an installation that was set up; otherwise the
# setup tool's settings come first, and the service starts with the next boot or from the setup tool.
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS [=[
  ReadRegStr $1 HKLM "SYSTEM\CurrentControlSet\Services\dvservice" "ImagePath"
  StrCmp $1 '"$INSTDIR\dvsc\dvsc.exe"' dvsc_registered
  StrCmp $1 "" dvsc_register
    nsExec::ExecToLog '"$INSTDIR\dvsc\dvsc.exe" /uninstall /silent'
    Pop $0
  dvsc_register:
  nsExec::ExecToLog '"$INSTDIR\dvsc\dvsc.exe" /install /silent'
  Pop $0
  StrCmp $0 "0" dvsc_registered
    ; Said, and in the exit code of a silent installation; the setup tool can register it later.
    MessageBox MB_OK|MB_ICONEXCLAMATION "Službu dvservice se nepodařilo zaregistrovat." /SD IDOK
    SetErrorLevel 1
    Goto dvsc_left_stopped
  dvsc_registered:
  IfFileExists "$INSTDIR\dorvik" 0 dvsc_left_stopped
    nsExec::ExecToLog '"$SYSDIR\net.exe" start dvservice'
    Pop $0
  dvsc_left_stopped:
]=])

# The service goes before its program; the settings and logs stay unless the user wants them
# gone (a silent uninstall keeps them), so a reinstallation finds the shop's settings again.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [=[
  nsExec::ExecToLog '"$SYSDIR\net.exe" stop dvservice'
  Pop $0
  nsExec::ExecToLog '"$INSTDIR\dvsc\dvsc.exe" /uninstall /silent'
  Pop $0
  ; The service's lock file, which keeps a second copy from running, goes with the program.
  Delete "$INSTDIR\dvsc\dvsc.lock"
  ; A new copy of the setup tool that a self-update left behind is a program too.
  Delete "$INSTDIR\dorvika.exe"
  MessageBox MB_YESNO|MB_ICONQUESTION "Odstranit také nastavení a logy?" /SD IDNO IDNO dorvik_keep_settings
    Delete "$INSTDIR\dorvik"
    Delete "$INSTDIR\paramsc"
    Delete "$INSTDIR\dvlog.txt"
    Delete "$INSTDIR\dvgrid.ini"
    Delete "$INSTDIR\dvsc\dvsc.log"
  dorvik_keep_settings:
]=])

# The Start-menu entry only where the setup tool was packaged (it needs Qt for Windows).
set(CPACK_NSIS_CREATE_ICONS_EXTRA [=[
  IfFileExists "$INSTDIR\dorvik.exe" 0 +2
    CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\dorvik.lnk" "$INSTDIR\dorvik.exe"
]=])
set(CPACK_NSIS_DELETE_ICONS_EXTRA [=[
  Delete "$SMPROGRAMS\$MUI_TEMP\dorvik.lnk"
]=])

include(CPack)
