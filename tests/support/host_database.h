// Test support: the host program's tables (users, opravy, devices) with Czech sample rows, from the one
// fixture file tests/fixtures/host_database.sql (its rows are described in tests/fixtures/README.md).
#pragma once
#include <string>

#include "tests/support/standin_server.h"

namespace dorvik::test {

// The server clock the fixture's fixed dates are written for: start the stand-in with it
// (StandinServer::Options::clock) where the due dates matter.
inline constexpr const char* kHostDatabaseClock = "2026-12-11 08:10:00";

// The text of tests/fixtures/host_database.sql (batches separated by "go" lines). Throws std::runtime_error
// when the file cannot be read.
std::string hostDatabaseScript();

// Runs hostDatabaseScript() in the database through the server. Throws std::runtime_error.
void seedHostDatabase(const StandinServer& server, const std::string& database);

}  // namespace dorvik::test
