// Windows face: libcurl is linked into the programs.
#include "platform/curl_library.h"

namespace dorvik::platform {

std::string curlLibraryError() { return {}; }

}  // namespace dorvik::platform
