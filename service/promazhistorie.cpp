// promazhistorii: the batch delete of old history rows.
#include "service/promazhistorie.h"

#include <string>

#include "core/db/statement.h"

namespace dorvik {

Promazani promazhistorii(db::Connection& con, int dni, int davka, int nejvicedavek) {
  Promazani p;
  db::Statement q(con);
  // TOP in the subquery keeps each statement's lock to one batch of rows.
  q.setSql("delete from historieagent where id in (select top " + std::to_string(davka) +
           " id from historieagent where kdy<dateadd(day,:pdni,getdate()) order by id)");
  q.setInt("pdni", -dni);
  while (p.davek < nejvicedavek) {
    q.execute();
    ++p.davek;
    const std::int64_t n = q.rowsAffected();
    if (n > 0) p.smazano += n;
    if (n < davka) {
      p.hotovo = true;
      break;
    }
  }
  return p;
}

}  // namespace dorvik
