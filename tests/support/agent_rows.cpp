// chatRows and chatMessageCount.
#include "tests/support/agent_rows.h"

#include "core/db/statement.h"

namespace dorvik::test {

std::vector<std::string> chatRows(db::Connection& con) {
  db::Statement q(con);
  q.execute(
      "select c.idzpravy, c.idodkoho, c.idkomu, z.zprava from chat c left join zpravychat z on z.idzprava=c.idzpravy "
      "order by c.id");
  std::vector<std::string> rows;
  while (q.next()) {
    rows.push_back(q.field(0).asText() + "|" + q.field(1).asText() + "|" + q.field(2).asText() + "|" +
                   q.field(3).asText());
  }
  return rows;
}

std::int64_t chatMessageCount(const StandinServer& server, const std::string& database) {
  db::Connection con;
  con.open(server.connectionString(database), 10);
  db::Statement q(con);
  q.execute("select count(*) from zpravychat");
  q.next();
  return q.field(0).asInt();
}

}  // namespace dorvik::test
