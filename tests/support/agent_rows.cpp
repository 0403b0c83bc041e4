// insertTask, chatRows and chatMessageCount.
#include "tests/support/agent_rows.h"

#include <stdexcept>

#include "platform/local_time.h"
#include "core/db/statement.h"

namespace dorvik::test {

// The insert and a select of scope_identity() run as one batch on one statement, so the new row's
// id comes back as the first result row, which the code reads after execute().
int insertTask(db::Connection& con, const UlohaRow& t) {
  db::Statement q(con);
  q.setSql(
      "insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,zalozeno,platnostdo,aktivni) values "
      "(:pdruh,:pzprava,:puzivatele,:pkam,:pdoemailu,:pdochatu,:pdni,:pcas,:pzalozeno,:pplatnostdo,:paktivni);"
      "select scope_identity()");
  // An absent druh or dni is bound as a typed NULL, so the column is NULL and not an empty text or
  // zero.
  if (t.druh) q.setText("pdruh", *t.druh);
  else q.setNull("pdruh", db::SqlType::NVarChar);
  q.setText("pzprava", t.zprava);
  q.setText("puzivatele", t.uzivatele);
  q.setText("pkam", t.kam);
  q.setBool("pdoemailu", t.doemailu);
  q.setBool("pdochatu", t.dochatu);
  if (t.dni) q.setInt("pdni", *t.dni);
  else q.setNull("pdni", db::SqlType::Int);
  // Only the time of day 8:10 in pcas matters here; zalozeno, platnostdo and aktivni are fixed for
  // every row and never taken from `t`.
  q.setDateTime("pcas", DateTime{1899, 12, 30, 8, 10, 0, 0});
  q.setDateTime("pzalozeno", DateTime{2026, 12, 1, 9, 0, 0, 0});
  q.setDateTime("pplatnostdo", DateTime{2027, 12, 31, 0, 0, 0, 0});
  q.setBool("paktivni", true);
  q.execute();
  // Without a result row there is no id to return, so the test stops here and does not go on with
  // a wrong id.
  if (!q.next()) throw std::runtime_error("the inserted task's id did not come back");
  return static_cast<int>(q.field(0).asInt());
}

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
  // Opens a connection of its own, so callers need only the server and the database name.
  con.open(server.connectionString(database), 10);
  db::Statement q(con);
  q.execute("select count(*) from zpravychat");
  // The result of next() is not checked, because count(*) always yields exactly one row.
  q.next();
  return q.field(0).asInt();
}

}  // namespace dorvik::test
