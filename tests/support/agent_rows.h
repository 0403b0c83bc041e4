// Test support: task rows for the runner to carry out, and what it left in the agent's chat tables.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "tests/support/standin_server.h"

namespace dorvik::test {

// A reminder task of `ulohy`, due at 8:10, valid until the end of 2027; NULL where a member is empty.
struct UlohaRow {
  std::optional<std::string> druh = "zakazka";
  std::string zprava = "Zakázka <cislozakazky>";
  std::string uzivatele = "novak;";
  std::string kam;
  bool doemailu = false, dochatu = true;
  std::optional<int> dni = 7;
};

// Inserts the row and gives its id.
int insertTask(db::Connection& con, const UlohaRow& t);

// "<idzpravy>|<idodkoho>|<idkomu>|<zprava>" per row of `chat`, in id order.
std::vector<std::string> chatRows(db::Connection& con);

// The number of chat messages (rows of `zpravychat`) in the server's database.
std::int64_t chatMessageCount(const StandinServer& server, const std::string& database);

}  // namespace dorvik::test
