// Retention of the run history: rows of historieagent older than the kept days, removed in small batches.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/db/connection.h"

namespace dorvik {

// The settings key in [setup]: days the history keeps, 0 keeps everything.
inline constexpr std::string_view kKlicHistorieDni = "historiedni";
inline constexpr int kVychoziHistorieDni = 365;
// Rows per delete statement: each statement is its own short transaction, so
// the host program never waits long for the table.
inline constexpr int kDavkaHistorie = 500;
// Batches per poll at most: a long backlog is worked off over several polls
// instead of holding one up.
inline constexpr int kDavekNaPoll = 20;

struct Promazani {
  std::int64_t smazano = 0;  // rows removed
  int davek = 0;             // delete statements sent
  bool hotovo = false;       // no older row is left
};

// Removes rows whose `kdy` lies more than `dni` days before the server's time,
// oldest first, `davka` rows per statement and at most `nejvicedavek`
// statements. Throws DatabaseError.
Promazani promazhistorii(db::Connection& con, int dni, int davka = kDavkaHistorie,
                         int nejvicedavek = kDavekNaPoll);

}  // namespace dorvik
