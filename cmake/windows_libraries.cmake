# The Windows build's libraries that Debian ships only for Linux, built by scripts/build-windows-libs.sh:
# DORVIK_WIN_CURL_DIR (static libcurl with Schannel) and DORVIK_WIN_QT_DIR (Qt 6 DLLs, optional:
# without it the setup tool is left out).
set(DORVIK_WIN_CURL_DIR "" CACHE PATH "Install prefix of libcurl built for Windows")
set(DORVIK_WIN_QT_DIR "" CACHE PATH "Install prefix of Qt 6 built for Windows")

if(NOT EXISTS "${DORVIK_WIN_CURL_DIR}/lib/libcurl.a")
  message(FATAL_ERROR "The Windows build needs libcurl built for Windows: run scripts/build-windows-libs.sh "
                      "and pass -DDORVIK_WIN_CURL_DIR=<its curl= prefix> (now \"${DORVIK_WIN_CURL_DIR}\").")
endif()
add_library(CURL::libcurl STATIC IMPORTED GLOBAL)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${DORVIK_WIN_CURL_DIR}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${DORVIK_WIN_CURL_DIR}/include"
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  # Winsock, and Schannel's TLS with the system's certificate store.
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;secur32;bcrypt;advapi32")

if(DORVIK_WIN_QT_DIR)
  list(PREPEND CMAKE_PREFIX_PATH "${DORVIK_WIN_QT_DIR}")
  # Qt's host tools (moc, rcc) are the build machine's own, of the same version.
  set(QT_HOST_PATH /usr CACHE PATH "")
endif()
