// Test support: what the runner left in the agent's chat tables, read back for comparisons.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "tests/support/standin_server.h"

namespace dorvik::test {

// "<idzpravy>|<idodkoho>|<idkomu>|<zprava>" per row of `chat`, in id order.
std::vector<std::string> chatRows(db::Connection& con);

// The number of chat messages (rows of `zpravychat`) in the server's database.
std::int64_t chatMessageCount(const StandinServer& server, const std::string& database);

}  // namespace dorvik::test
