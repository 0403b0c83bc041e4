// The service-log line layout.
#include "service/zapislogsluzby.h"

#include "core/datetime_text.h"

namespace dorvik {
namespace {

// The message on one line: each line break (CR LF, CR or LF) becomes " | ",
// so that every line of the log starts with its date-time and server.
std::string jednimradkem(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += " | ";
    } else {
      line += text[i];
    }
  }
  return line;
}

}  // namespace

std::string radeklogusluzby(const DateTime& kdy, std::string_view server, std::string_view zprava) {
  return datumcas(kdy) + ": " + std::string(server) + ": " + jednimradkem(zprava) + "\r\n";
}

}  // namespace dorvik
