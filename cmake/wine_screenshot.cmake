# cmake -DDRIVER=<nastaveni_driver.exe> -DOUT=<folder> -P wine_screenshot.cmake: a picture of the Windows
# build's main window, drawn by the cross-built setup code under Wine (offscreen platform), with
# settings typed in, into <folder>/nastaveni.png. Skipped with a note without Wine or the cross-build.
find_program(WINE wine)
if(NOT WINE OR NOT EXISTS "${DRIVER}")
  message(STATUS "Wine screenshot skipped: needs wine and ${DRIVER} (bash scripts/cross-build.sh)")
  return()
endif()
file(MAKE_DIRECTORY "${OUT}/setup/dvsc")
# A prefix of its own beside the pictures: wineboot makes it once (about 700 MB).
set(ENV{WINEPREFIX} "${OUT}/prefix")
set(ENV{WINEDEBUG} -all)
# Wine hands a Windows program no QT_* variables; WINE-prefixed ones arrive without the prefix.
set(ENV{WINEQT_QPA_FONTDIR} "Z:\\usr\\share\\fonts\\truetype\\dejavu")
set(ENV{DORVIK_UPDATE_SERVER} "http://127.0.0.1:9")
file(REMOVE "${OUT}/setup/dorvik")
execute_process(COMMAND ${WINE} "${DRIVER}" -platform offscreen "Z:${OUT}/setup"
                        "--screenshot=Z:${OUT}/nastaveni.png"
                        "serverportle=127.0.0.1,1433" jmenole=sa databazecb=vorlak "osobale=Servis Žluťoučký"
                        smtpserverle=127.0.0.1 smtpportle=465 chatusercb=Admin
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
execute_process(COMMAND wineserver -k)
if(NOT result EQUAL 0 OR NOT EXISTS "${OUT}/nastaveni.png")
  message(FATAL_ERROR "Wine screenshot failed (${result}): ${output}")
endif()
message(STATUS "Wine screenshot: ${OUT}/nastaveni.png")
