// The launch record behyuloh: a row claimed for each launch of a task and its scheduled minute, closed when the run ends.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/db/connection.h"
#include "platform/local_time.h"

namespace dorvik {

// Claims the launch of task `idulohy` for the scheduled minute `planovano`:
// inserts its row (the server's time as its start) unless the task has one
// for that minute already. The check and the insert are one transaction
// holding the key's range, so two services on one database never both claim
// a minute. Returns the new row's id, or nothing when that minute of the task
// was launched before (by this process or by one before a restart). Throws
// DatabaseError.
std::optional<std::int64_t> zalozbeh(db::Connection& con, int idulohy, const DateTime& planovano);

// Closes the launch row `idbehu`: the server's time as its end, `vysledek`
// (kVysledek* of core/agent_tables.h) and `zprava` (empty: NULL). Throws
// DatabaseError.
void uzavribeh(db::Connection& con, std::int64_t idbehu, int vysledek, std::string_view zprava);

}  // namespace dorvik
