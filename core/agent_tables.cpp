// tabulkaexistuje, prikaz and aktualizujdb.
#include "core/agent_tables.h"

#include "core/db/statement.h"

namespace dorvik {

// INFORMATION_SCHEMA.TABLES lists views as well, so a view of that name also counts. If no row is
// returned, the answer is false.
bool tabulkaexistuje(db::Connection& con, std::string_view nazevtabulky) {
  db::Statement q(con);
  q.execute("select count(*) from INFORMATION_SCHEMA.TABLES where TABLE_NAME='" + std::string(nazevtabulky) + "'");
  return q.next() && q.field(0).asInt() > 0;
}

// sys.indexes spans the whole database, so an index of this name on any table counts.
bool indexexistuje(db::Connection& con, std::string_view nazevindexu) {
  db::Statement q(con);
  q.execute("select count(*) from sys.indexes where name='" + std::string(nazevindexu) + "'");
  return q.next() && q.field(0).asInt() > 0;
}

namespace {

// A view of that name takes no index; only the agent's own table gets one.
bool jetabulka(db::Connection& con, std::string_view nazevtabulky) {
  db::Statement q(con);
  q.execute("select count(*) from INFORMATION_SCHEMA.TABLES where TABLE_NAME='" + std::string(nazevtabulky) +
            "' and TABLE_TYPE='BASE TABLE'");
  return q.next() && q.field(0).asInt() > 0;
}

}  // namespace

// The statement is executed and dropped; any rows it returns are not read.
void prikaz(db::Connection& con, std::string_view s) {
  db::Statement q(con);
  q.execute(std::string(s));
}

void aktualizujdb(db::Connection& con) {
  // A connection to master creates nothing at all.
  if (con.databaseName() == "master") return;
  if (!tabulkaexistuje(con, "chat")) prikaz(con, kCreateChat);
  if (!tabulkaexistuje(con, "zpravychat")) prikaz(con, kCreateZpravychat);
  if (!tabulkaexistuje(con, "ulohy")) {
    prikaz(con, std::string(kCreateUlohyLine1) + "\r\n" + std::string(kCreateUlohyLine2));
  }
  if (!tabulkaexistuje(con, "historieagent")) prikaz(con, kCreateHistorieagent);
  // If historieagent is a view, no index is attempted, because jetabulka accepts base tables only.
  if (!indexexistuje(con, kIndexHistorie) && jetabulka(con, "historieagent")) prikaz(con, kCreateIndexHistorie);
  if (!tabulkaexistuje(con, "behyuloh")) prikaz(con, kCreateBehyuloh);
  // The index check comes after behyuloh is created, so a database that lacked the table gets its
  // index in the same call.
  if (!indexexistuje(con, kIndexBehyuloh) && jetabulka(con, "behyuloh")) prikaz(con, kCreateIndexBehyuloh);
}

}  // namespace dorvik
