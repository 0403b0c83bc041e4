// The TLS libraries here come with the system's packages: libcurl over OpenSSL.
#include "platform/tls_libraries.h"

#include <dlfcn.h>

namespace dorvik::platform {

std::vector<std::string> missingTlsLibraries() {
  std::vector<std::string> missing;
  for (const char* library : {"libcurl.so.4", "libssl.so.3", "libcrypto.so.3"}) {
    if (void* handle = ::dlopen(library, RTLD_LAZY | RTLD_LOCAL)) {
      ::dlclose(handle);
    } else {
      missing.emplace_back(library);
    }
  }
  return missing;
}

}  // namespace dorvik::platform
