// POSIX face of writeSystemLog(): one line on standard error (the journal under systemd).
#include "platform/system_log.h"

#include <unistd.h>

namespace dorvik::platform {

void writeSystemLog(const std::string& source, const std::string& message) noexcept {
  try {
    const std::string line = source + ": " + message + "\n";
    // Straight to the descriptor: nothing waits in a buffer if the process ends.
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      const ssize_t n = ::write(STDERR_FILENO, p, left);
      if (n <= 0) return;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  } catch (...) {
    // Out of memory for the line: nothing is left to tell it to.
  }
}

}  // namespace dorvik::platform
