// Delivery of a message to a task's recipients: one mail to all of them and one chat message each.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "core/db/connection.h"

namespace dorvik {

struct Beh;

// The mail subject, asked for only when a mail is about to go out: a device
// reminder reads it from a column the chat alone does not need.
using Predmet = std::function<std::string()>;

// Mail (when `doemailu`) then chat (when `dochatu`); every failed delivery
// becomes a run-log line and the rest goes on. A message longer than the chat
// column is cut to fit, ending in "…", and a run-log line says so. Errors reading the subject
// reach the caller.
void doruczpravu(std::string_view zprava, const Predmet& predmet, std::string_view uzivatele, bool doemailu,
                 bool dochatu, Beh& beh);

// The addresses of the listed users that pass the address check, each followed by ";".
std::string emailyuzivatelu(std::string_view uzivatele, db::Connection& con);

// The user's id, 0 when there is no such user.
std::int64_t iduzivatele(std::string_view uzivatel, db::Connection& con);

// Writes more in the chat message's transaction (its history row); throws when it cannot.
using Vtransakci = std::function<void()>;

// One chat message from `odkoho` to `komu`: a `zpravychat` row and its `chat`
// row, written together or not at all. Returns empty text on success,
// otherwise the reason. `vtransakci`, when given, runs before the commit; when
// it throws, the message is written again without it (so it is never lost to
// its history row) and `chybavtransakci` receives what it threw.
std::string poslichat(std::string_view zprava, std::int64_t odkoho, std::int64_t komu, db::Connection& con,
                      const Vtransakci& vtransakci = {}, std::exception_ptr* chybavtransakci = nullptr);

}  // namespace dorvik
