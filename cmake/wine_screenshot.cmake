# cmake -DDRIVER=<nastaveni_driver.exe> -DOUT=<folder> -P wine_screenshot.cmake: pictures of the Windows
# build's main window, drawn by the cross-built setup code under Wine with settings typed in:
# <folder>/nastaveni.png through Qt's offscreen platform, and <folder>/nastaveni-windows.png through the
# real Windows platform on a virtual X display (Xvfb), where fonts come from Wine's GDI as they come
# from Windows' on a shop's computer. Skipped with a note without Wine or the cross-build; the second
# picture without xvfb-run.
find_program(WINE wine)
if(NOT WINE OR NOT EXISTS "${DRIVER}")
  message(STATUS "Wine screenshot skipped: needs wine and ${DRIVER} (bash scripts/cross-build.sh)")
  return()
endif()
file(MAKE_DIRECTORY "${OUT}/setup/dvsc")
# A prefix of its own beside the pictures: wineboot makes it once (about 700 MB).
set(ENV{WINEPREFIX} "${OUT}/prefix")
set(ENV{WINEDEBUG} -all)
set(ENV{DORVIK_UPDATE_SERVER} "http://127.0.0.1:9")
set(ENV{LC_ALL} "C.UTF-8")  # the Czech values reach Wine's command line unchanged
set(settings "serverportle=127.0.0.1,1433" jmenole=sa databazecb=vorlak "osobale=Servis Žluťoučký"
             smtpserverle=127.0.0.1 smtpportle=465 chatusercb=Admin)

# Wine hands a Windows program no QT_* variables; WINE-prefixed ones arrive without the prefix.
set(ENV{WINEQT_QPA_FONTDIR} "Z:\\usr\\share\\fonts\\truetype\\dejavu")
file(REMOVE "${OUT}/setup/dorvik")
execute_process(COMMAND ${WINE} "${DRIVER}" -platform offscreen "Z:${OUT}/setup" "--screenshot=Z:${OUT}/nastaveni.png"
                        ${settings}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
unset(ENV{WINEQT_QPA_FONTDIR})
if(NOT result EQUAL 0 OR NOT EXISTS "${OUT}/nastaveni.png")
  execute_process(COMMAND wineserver -k)
  message(FATAL_ERROR "Wine screenshot failed (${result}): ${output}")
endif()
message(STATUS "Wine screenshot: ${OUT}/nastaveni.png")

find_program(XVFB_RUN xvfb-run)
if(NOT XVFB_RUN)
  execute_process(COMMAND wineserver -k)
  message(STATUS "Wine screenshot through the Windows platform skipped: needs xvfb-run")
  return()
endif()
file(REMOVE "${OUT}/setup/dorvik")
execute_process(COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${WINE} "${DRIVER}" -platform windows
                        "Z:${OUT}/setup" "--screenshot=Z:${OUT}/nastaveni-windows.png" --drawn ${settings}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
execute_process(COMMAND wineserver -k)
if(NOT result EQUAL 0 OR NOT EXISTS "${OUT}/nastaveni-windows.png")
  message(WARNING "Wine screenshot through the Windows platform failed (${result}): ${output}")
  return()
endif()
message(STATUS "Wine screenshot through the Windows platform: ${OUT}/nastaveni-windows.png\n${output}")
