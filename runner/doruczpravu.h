// Delivery of a message to a task's recipients: one mail to all of them and one chat message each.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/connection.h"
#include "core/db/statement.h"

namespace dorvik {

struct Beh;

// The mail subject, asked for only when a mail is about to go out: a device
// reminder reads it from a column the chat alone does not need.
using Predmet = std::function<std::string()>;

// Mail (when `doemailu`) then chat (when `dochatu`); every failed delivery
// becomes a run-log line and the rest goes on. Each listed user is served
// once (repeats are logged once per run). The mail carries the whole message;
// the chat copy of one longer than the chat column is cut to fit, ending in
// "…", and a run-log line says so when such a copy went out. Errors reading
// the subject reach the caller.
void doruczpravu(std::string_view zprava, const Predmet& predmet, std::string_view uzivatele, bool doemailu,
                 bool dochatu, Beh& beh);

// The users a run has looked up by name, with what each select gave (a name without a user row
// too): every name costs one select of its address and one of its id per run, however many rows
// and recipients name it. Both selects are prepared on first use.
class Uzivatele {
 public:
  explicit Uzivatele(db::Connection& con) : emailq_(con), idq_(con) {}

  // The address of the user's row as text; std::nullopt without a row. Throws DatabaseError.
  const std::optional<std::string>& email(std::string_view uzivatel);
  // The user's id, 0 without a row. Throws DatabaseError.
  std::int64_t id(std::string_view uzivatel);

 private:
  db::Statement emailq_, idq_;
  std::map<std::string, std::optional<std::string>, std::less<>> emaily_;
  std::map<std::string, std::int64_t, std::less<>> id_;
};

// The addresses of the listed users that pass the address check, each followed by ";".
std::string emailyuzivatelu(std::string_view uzivatele, Uzivatele& adresar);

// The user's id, 0 when there is no such user.
std::int64_t iduzivatele(std::string_view uzivatel, Uzivatele& adresar);

// The chat's statements of a run: the two inserts prepared on first use; begin, commit and rollback.
struct ChatBehu {
  explicit ChatBehu(db::Connection& con) : transakce(con), zprava(con), odkaz(con) {}
  db::Statement transakce, zprava, odkaz;
};

// Writes more in the chat message's transaction (its history row); throws when it cannot.
using Vtransakci = std::function<void()>;

// One chat message from `odkoho` to `komu`: a `zpravychat` row and its `chat`
// row, written together or not at all. Returns empty text on success,
// otherwise the reason. `vtransakci`, when given, runs before the commit; when
// it throws, the message is written again without it (so it is never lost to
// its history row) and `chybavtransakci` receives what it threw.
std::string poslichat(std::string_view zprava, std::int64_t odkoho, std::int64_t komu, ChatBehu& chat,
                      const Vtransakci& vtransakci = {}, std::exception_ptr* chybavtransakci = nullptr);

}  // namespace dorvik
