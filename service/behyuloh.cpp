// zalozbeh and uzavribeh.
#include "service/behyuloh.h"

#include "core/db/statement.h"

namespace dorvik {

// The OUTPUT clause returns the new id as a row; when the minute already has a row the IF skips
// the insert, no row comes back, and next() reports the minute as taken.
std::optional<std::int64_t> zalozbeh(db::Connection& con, int idulohy, const DateTime& planovano) {
  db::Statement q(con);
  // XACT_ABORT: a failing insert must not leave the transaction, and its locks, open on the connection.
  q.setSql(
      "set xact_abort on\r\n"
      "begin transaction\r\n"
      "if not exists (select id from behyuloh with (updlock,holdlock) where idulohy=:pidulohy and planovano=:pplanovano) "
      "insert into behyuloh (idulohy,planovano,zacatek) output inserted.id values (:pidulohy,:pplanovano,getdate())\r\n"
      "commit transaction");
  q.setInt("pidulohy", idulohy);
  q.setDateTime("pplanovano", planovano);
  q.execute();
  if (!q.next()) return std::nullopt;
  return q.field(0).asInt();
}

void uzavribeh(db::Connection& con, std::int64_t idbehu, int vysledek, std::string_view zprava) {
  db::Statement q(con);
  q.setSql("update behyuloh set konec=getdate(),vysledek=:pvysledek,zprava=:pzprava where id=:pid");
  q.setInt("pvysledek", vysledek);
  // An empty message is stored as NULL, typed as NVarChar so that the server is given the
  // parameter's type.
  if (zprava.empty()) q.setNull("pzprava", db::SqlType::NVarChar);
  else q.setText("pzprava", zprava);
  // BigInt, since run ids are 64-bit, unlike the task id.
  q.setBigInt("pid", idbehu);
  q.execute();
}

}  // namespace dorvik
