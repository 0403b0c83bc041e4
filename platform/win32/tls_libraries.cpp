// The mail sender's TLS is Windows' own (Schannel, linked through libcurl): nothing to fetch.
#include "platform/tls_libraries.h"

namespace dorvik::platform {

std::vector<std::string> missingTlsLibraries() { return {}; }

}  // namespace dorvik::platform
