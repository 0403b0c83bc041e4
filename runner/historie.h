// The run history: one row of historieagent per delivery attempt, per backup and per run that ended early.
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "core/db/statement.h"

namespace dorvik {

struct Beh;

// What one row says besides the task and the server's time.
struct ZaznamHistorie {
  std::string komu;  // a chat's user name, a mail's address list; empty for a backup or a run
  std::string co;    // the subject and the message, as much as the column holds
  std::string kam;   // "email: ok", "chat: <error>", "zaloha <path>: ok", "beh: <error>"
};

// The way followed by ": " and the outcome: "ok" for an empty error text, else the error text.
std::string vysledekcesty(std::string_view zpusob, std::string_view chyba);

// The text cut to what an nvarchar(4000) column holds (4000 UTF-16 units), never inside a character.
std::string dosloupce(std::string_view text);

// Inserts one row with the server's time; throws DatabaseError. `q` is the run's query for these
// rows: its insert is prepared on first use, and later rows send only their values.
void vlozhistorii(db::Statement& q, std::int32_t idulohy, const ZaznamHistorie& zaznam);

// A history row that could not be written goes to the run log, each reason once per run,
// so that a missing table does not fill the log. Never throws: the history must not stop a delivery.
void nezapsanahistorie(Beh& beh, const std::exception& chyba) noexcept;

// vlozhistorii for the run's task; a failure is logged by nezapsanahistorie. True when written.
bool zapishistorii(Beh& beh, const ZaznamHistorie& zaznam) noexcept;

// "<class>: <message>", as the runner reports an error that ends the run.
std::string popischyby(const std::exception& chyba);

}  // namespace dorvik
