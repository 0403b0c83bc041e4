// POSIX face of the console text: the terminal takes UTF-8 as it is.
#include "platform/console_text.h"

#include <unistd.h>

#include <cerrno>

namespace dorvik::platform {

std::vector<std::string> programArguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

void writeConsoleText(ConsoleChannel channel, std::string_view utf8) {
  const int fd = channel == ConsoleChannel::output ? STDOUT_FILENO : STDERR_FILENO;
  while (!utf8.empty()) {
    const ssize_t n = ::write(fd, utf8.data(), utf8.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    utf8.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace dorvik::platform
