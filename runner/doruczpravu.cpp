// doruczpravu, emailyuzivatelu, iduzivatele and poslichat.
#include "runner/doruczpravu.h"

#include <chrono>
#include <set>
#include <vector>

#include "core/db/odbc_error.h"
#include "core/db/statement.h"
#include "core/mail/recipient_list.h"
#include "core/mail/sendmailunit.h"
#include "platform/local_time.h"
#include "runner/beh.h"
#include "runner/delka_zpravy.h"
#include "runner/historie.h"
#include "runner/prijemci.h"
#include "runner/zapislog.h"

namespace dorvik {
namespace {

bool jenMezery(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) > 32) return false;
  }
  return true;
}

DateTime plusDays(const DateTime& t, int days) {
  using namespace std::chrono;
  const sys_days day = sys_days{year_month_day{year{t.year}, month{static_cast<unsigned>(t.month)},
                                               std::chrono::day{static_cast<unsigned>(t.day)}}} +
                       std::chrono::days{days};
  const year_month_day ymd{day};
  DateTime out = t;
  out.year = static_cast<int>(ymd.year());
  out.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  out.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  return out;
}

}  // namespace

const std::optional<std::string>& Uzivatele::email(std::string_view uzivatel) {
  if (const auto known = emaily_.find(uzivatel); known != emaily_.end()) return known->second;
  emailq_.prepare("select email from users where uzivatel=:puzivatel");
  emailq_.setText("puzivatel", uzivatel);
  emailq_.execute();
  std::optional<std::string> email;
  if (emailq_.next()) email = emailq_.field(0).asText();
  emailq_.close();
  return emaily_.emplace(std::string(uzivatel), std::move(email)).first->second;
}

std::int64_t Uzivatele::id(std::string_view uzivatel) {
  if (const auto known = id_.find(uzivatel); known != id_.end()) return known->second;
  idq_.prepare("select userid from users where uzivatel=:puzivatel");
  idq_.setText("puzivatel", uzivatel);
  idq_.execute();
  const std::int64_t id = idq_.next() ? idq_.field(0).asInt() : 0;
  idq_.close();
  return id_.emplace(std::string(uzivatel), id).first->second;
}

std::string emailyuzivatelu(std::string_view uzivatele, Uzivatele& adresar) {
  std::string vysledek;
  std::set<std::string> adresy;  // two users with one address get one copy
  for (std::string_view cast : rozdelprijemce(uzivatele).jmena) {
    const std::optional<std::string>& email = adresar.email(cast);
    if (email && overemail(*email) && adresy.insert(addressKey(*email)).second) vysledek += *email + ";";
  }
  return vysledek;
}

std::int64_t iduzivatele(std::string_view uzivatel, Uzivatele& adresar) { return adresar.id(uzivatel); }

namespace {

// Thrown past the chat's own statements when its companion write failed, so
// that the transaction is rolled back and the message written again alone.
struct SelhalVTransakci {};

std::string zapischat(std::string_view text, std::int64_t odkoho, std::int64_t komu, ChatBehu& chat,
                      const Vtransakci& vtransakci, std::exception_ptr& chybavtransakci) {
  db::Statement& q = chat.transakce;
  try {
    // One transaction, and the id read in the scope of our own insert: another
    // writer's message can never be linked, and no message is left without its link.
    q.execute("begin transaction");
    db::Statement& zprava = chat.zprava;
    zprava.prepare(
        "insert into zpravychat (zprava,odeslano,platnostod,platnostdo) values "
        "(:pzprava,:podeslano,:pplatnostod,:pplatnostdo);select scope_identity()");
    zprava.setText("pzprava", text);
    zprava.setDateTime("podeslano", platform::localNow());
    zprava.setDateTime("pplatnostod", platform::localNow());
    zprava.setDateTime("pplatnostdo", plusDays(platform::localNow(), 365));
    zprava.execute();
    if (!zprava.next()) throw db::DatabaseError("The new message id could not be read");
    const std::int64_t idzpravy = zprava.field(0).asInt();
    zprava.close();
    db::Statement& odkaz = chat.odkaz;
    odkaz.prepare("insert into chat (idzpravy,idodkoho,idkomu) values (:pidzpravy,:pidodkoho,:pidkomu)");
    odkaz.setBigInt("pidzpravy", idzpravy);
    odkaz.setBigInt("pidodkoho", odkoho);
    odkaz.setBigInt("pidkomu", komu);
    odkaz.execute();
    if (vtransakci) {
      try {
        vtransakci();
      } catch (const std::exception&) {
        chybavtransakci = std::current_exception();
        throw SelhalVTransakci{};
      }
    }
    q.execute("commit transaction");
    return {};
  } catch (...) {
    std::string reason;
    try {
      throw;
    } catch (const SelhalVTransakci&) {
    } catch (const std::exception& e) {
      reason = e.what();
    }
    try {
      q.execute("if @@trancount > 0 rollback transaction");
    } catch (const std::exception&) {
      // The connection is gone or the server rolled back itself; the reason above is what counts.
    }
    if (reason.empty() && !chybavtransakci) throw;  // not ours to handle
    return reason;
  }
}

}  // namespace

std::string poslichat(std::string_view zprava, std::int64_t odkoho, std::int64_t komu, ChatBehu& chat,
                      const Vtransakci& vtransakci, std::exception_ptr* chybavtransakci) {
  if (odkoho == 0 || komu == 0) {
    return "neplatný příjemce (" + std::to_string(komu) + ") nebo odesilatel (" + std::to_string(odkoho) + ")";
  }
  std::exception_ptr chyba;
  std::string vysledek = zapischat(zprava, odkoho, komu, chat, vtransakci, chyba);
  if (chyba) {
    // The message counts more than its record: it goes out without it.
    if (chybavtransakci != nullptr) *chybavtransakci = chyba;
    std::exception_ptr znovu;
    vysledek = zapischat(zprava, odkoho, komu, chat, {}, znovu);
  }
  return vysledek;
}

void doruczpravu(std::string_view celazprava, const Predmet& predmet, std::string_view uzivatele, bool doemailu,
                 bool dochatu, Beh& beh) {
  const Nastaveni& n = beh.nastaveni;
  const auto zapis = [&beh](std::string_view radek) { zapislog(beh.slozka, beh.idulohy, radek); };
  const Prijemci prijemci = rozdelprijemce(uzivatele);
  if (!prijemci.opakovani.empty() && beh.opakovaniprijemcu.insert(std::string(uzivatele)).second) {
    zapis("Příjemci se v seznamu úlohy opakují: " + prijemci.opakovani +
          "; každý dostane e-mail i zprávu do chatu jen jednou.");
  }
  // The mail goes whole; only the chat column has a limit.
  const std::string_view zprava = celazprava;
  if (doemailu) {
    const std::string emaily = emailyuzivatelu(uzivatele, beh.uzivatele);
    if (emaily.size() > 6) {
      const std::string subjekt = predmet();
      const OdeslanyEmail email = beh.posta.posli(n, emaily, subjekt, zprava, zapis);
      const std::string co = subjekt + ": " + std::string(zprava);
      zapishistorii(beh, {email.chyba.empty() ? email.komu : emaily, co, vysledekcesty("email", email.chyba)});
      // Recipients the server refused get a row of their own, by name.
      if (!email.odmitnuti.empty()) zapishistorii(beh, {email.odmitnuti, co, vysledekcesty("email", email.proc)});
    }
  }
  if (dochatu) {
    // Host data can make a filled template longer than the chat column holds.
    const std::size_t delka = delkazpravy(celazprava);
    const std::string zkracena = zkratzpravu(celazprava);
    bool nekdodostal = false;
    std::set<std::int64_t> obslouzeni;  // one message per person, whatever name found them
    for (std::string_view cast : prijemci.jmena) {
      if (jenMezery(cast)) continue;
      const std::int64_t komu = iduzivatele(cast, beh.uzivatele);
      if (komu != 0 && !obslouzeni.insert(komu).second) continue;
      const std::int64_t odkoho = iduzivatele(n.chatusercb, beh.uzivatele);
      // A delivered message's row is written with it, in its transaction.
      const ZaznamHistorie doruceno{std::string(cast), zkracena, vysledekcesty("chat", "")};
      std::exception_ptr chybahistorie;
      const std::string vysledek = poslichat(
          zkracena, odkoho, komu, beh.chat, [&] { vlozhistorii(beh.historie, beh.idulohy, doruceno); }, &chybahistorie);
      if (!vysledek.empty()) zapislog(beh.slozka, beh.idulohy, vysledek);
      if (chybahistorie) {
        try {
          std::rethrow_exception(chybahistorie);
        } catch (const std::exception& e) {
          nezapsanahistorie(beh, e);
        }
      }
      if (!vysledek.empty()) zapishistorii(beh, {std::string(cast), zkracena, vysledekcesty("chat", vysledek)});
      nekdodostal = nekdodostal || vysledek.empty();
    }
    if (nekdodostal && delka > kNejdelsiZprava) {
      zapis("Zpráva do chatu má " + std::to_string(delka) + " znaků, odeslána zkrácená na " +
            std::to_string(kNejdelsiZprava) + " znaků (konec „…“)" + (doemailu ? "; e-mail ji nese celou." : "."));
    }
  }
}

}  // namespace dorvik
