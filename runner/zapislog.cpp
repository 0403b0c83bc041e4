// zapislog and the run-log line layout.
#include "runner/zapislog.h"

#include <set>

#include "core/datetime_text.h"
#include "core/log_line.h"
#include "platform/file_append.h"
#include "platform/system_log.h"

namespace dorvik {

std::string radeklogu(const DateTime& kdy, std::int32_t idulohy, std::string_view zprava) {
  return datumcas(kdy) + ": ID ulohy: " + std::to_string(idulohy) + ": " + jednimradkem(zprava) + "\r\n";
}

void zapislog(const std::string& slozka, std::int32_t idulohy, std::string_view zprava) noexcept {
  // The run logs that already failed in this process: their notice is said once.
  static std::set<std::string> nezapisovatelne;
  std::string radek;
  try {
    const std::string cesta = slozka + std::string(kRunLogFileName);
    radek = radeklogu(platform::localNow(), idulohy, zprava);
    try {
      platform::appendToFile(cesta, radek);
      return;
    } catch (const std::exception& e) {
      if (nezapisovatelne.insert(cesta).second) {
        platform::writeSystemLog(std::string(kSystemLogSource),
                                 "Do běhového logu \"" + cesta + "\" nelze zapisovat (" + e.what() +
                                     "); jeho řádky z tohoto běhu jsou zde v systémovém logu, "
                                     "doručování zpráv pokračuje.");
      }
    }
    radek.resize(radek.size() - 2);  // the system's log ends its lines itself
    platform::writeSystemLog(std::string(kSystemLogSource), radek);
  } catch (const std::exception&) {
    // No memory even for the line: nothing is left to tell it to, and the run goes on.
  }
}

}  // namespace dorvik
