// The host-database fixture: read from the fixture file, so there is one description of the host tables.
#include "tests/support/host_database.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dorvik::test {

std::string hostDatabaseScript() {
  std::ifstream in(DORVIK_HOST_DATABASE_SQL, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read the host database fixture ") + DORVIK_HOST_DATABASE_SQL);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void seedHostDatabase(const StandinServer& server, const std::string& database) { runScript(server, database, hostDatabaseScript()); }

}  // namespace dorvik::test
