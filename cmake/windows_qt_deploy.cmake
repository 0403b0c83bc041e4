# dorvik_deploy_qt(<target>): copies beside a Windows Qt program the DLLs it loads: Qt's own
# (shipped as DLLs, LGPL), the platform and style plugins in their subfolders, and the C++ runtime
# of mingw-w64 that Qt's DLLs share with the program, and Qt's Czech texts (its dialogs' buttons and
# titles) in the subfolder "translations", where the program looks first. Debian has no windeployqt,
# so the list is ours.
set(DORVIK_MINGW_RUNTIME_DLLS "" CACHE STRING "mingw-w64 runtime DLLs the Qt programs ship (found when empty)")
if(NOT DORVIK_MINGW_RUNTIME_DLLS)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                  OUTPUT_VARIABLE stdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                  OUTPUT_VARIABLE gcc_s OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_file(winpthread libwinpthread-1.dll PATHS /usr/x86_64-w64-mingw32/lib /usr/x86_64-w64-mingw32/bin
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  foreach(dll IN ITEMS "${stdcxx}" "${gcc_s}" "${winpthread}")
    if(NOT IS_ABSOLUTE "${dll}" OR NOT EXISTS "${dll}")
      message(FATAL_ERROR "mingw-w64 runtime DLL not found (\"${dll}\")")
    endif()
  endforeach()
  set(DORVIK_MINGW_RUNTIME_DLLS "${stdcxx};${gcc_s};${winpthread}" CACHE STRING "" FORCE)
endif()

# Qt's catalogues are the same files for every platform: the one of Debian's qt6-translations-l10n
# (the same Qt version as the Windows build) serves the Windows program too.
find_file(DORVIK_QT_CS_TRANSLATION qtbase_cs.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT DORVIK_QT_CS_TRANSLATION)
  message(FATAL_ERROR "Qt's Czech translation qtbase_cs.qm not found: install qt6-translations-l10n (scripts/install-deps.sh)")
endif()

function(dorvik_deploy_qt target)
  set(qt "${DORVIK_WIN_QT_DIR}")
  set(dlls "${qt}/bin/Qt6Core.dll" "${qt}/bin/Qt6Gui.dll" "${qt}/bin/Qt6Widgets.dll" ${DORVIK_MINGW_RUNTIME_DLLS})
  if(ARGN)
    list(APPEND dlls ${ARGN})
  endif()
  set(dir "$<TARGET_FILE_DIR:${target}>")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}/platforms" "${dir}/styles" "${dir}/translations"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dlls} "${dir}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${qt}/plugins/platforms/qwindows.dll" "${dir}/platforms"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${qt}/plugins/styles/qwindowsvistastyle.dll" "${dir}/styles"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${DORVIK_QT_CS_TRANSLATION}" "${dir}/translations"
    VERBATIM)
endfunction()
