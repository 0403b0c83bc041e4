// The operating system's own log, for messages that the program's log file could not take.
#pragma once
#include <string>

namespace dorvik::platform {

// Writes one error message to the system's log under `source` (the service's
// name): standard error on POSIX, which the journal keeps under systemd; the
// application event log on Windows. Never throws: it is the last resort.
void writeSystemLog(const std::string& source, const std::string& message) noexcept;

}  // namespace dorvik::platform
