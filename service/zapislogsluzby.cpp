// The service-log line layout.
#include "service/zapislogsluzby.h"

#include "core/datetime_text.h"
#include "core/log_line.h"

namespace dorvik {

// With an empty server name the line reads "<date-time>: : <message>" followed by CR LF.
std::string radeklogusluzby(const DateTime& kdy, std::string_view server, std::string_view zprava) {
  return datumcas(kdy) + ": " + std::string(server) + ": " + jednimradkem(zprava) + "\r\n";
}

}  // namespace dorvik
