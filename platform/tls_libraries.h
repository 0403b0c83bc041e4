// The TLS libraries the runner's mail sender loads, and which of them this computer lacks.
#pragma once
#include <string>
#include <vector>

namespace dorvik::platform {

// File names of the TLS libraries that cannot be loaded; empty when mail can be sent over TLS.
// Windows' own TLS (Schannel) is part of the system, so there the list is always empty.
std::vector<std::string> missingTlsLibraries();

// True where the mail sender's TLS is part of the operating system (Windows' Schannel).
#ifdef _WIN32
inline constexpr bool kTlsBuiltIntoSystem = true;
#else
inline constexpr bool kTlsBuiltIntoSystem = false;
#endif

}  // namespace dorvik::platform
