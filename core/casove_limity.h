// How long a database statement, a backup and a whole run may take: keys of [setup], with defaults that fit a large database.
#pragma once
#include <chrono>

#include "core/ini_document.h"

namespace dorvik {

struct CasoveLimity {
  std::chrono::seconds dotaz{120};   // [setup] limitdotazu: any statement but a backup
  std::chrono::seconds zaloha{3600}; // [setup] limitzalohy: BACKUP DATABASE
  std::chrono::seconds uloha{3600};  // [setup] limitulohy: the service's wait for one runner
};

// The three keys in seconds; a missing value, or one below 1, takes its default.
CasoveLimity prectilimity(const IniDocument& settings);

}  // namespace dorvik
