// jednimradkem: line breaks of a log message folded into " | ".
#include "core/log_line.h"

namespace dorvik {

std::string jednimradkem(std::string_view zprava) {
  std::string out;
  out.reserve(zprava.size());
  for (std::size_t i = 0; i < zprava.size(); ++i) {
    const char c = zprava[i];
    if (c != '\r' && c != '\n') {
      out.push_back(c);
      continue;
    }
    if (c == '\r' && i + 1 < zprava.size() && zprava[i + 1] == '\n') ++i;  // CR LF is one break
    out += " | ";
  }
  return out;
}

}  // namespace dorvik
