// The three task kinds: order and device reminders, and the database backup.
#include "runner/druhy_uloh.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/zaloha.h"
#include "runner/beh.h"
#include "runner/doruczpravu.h"
#include "runner/historie.h"
#include "runner/naplnsablonu.h"
#include "runner/zapislog.h"

namespace dorvik {
namespace {

// The due rows of a run, each reduced as it is fetched to what its delivery needs later: the key
// and, when the task mails, the subject's column as text. About twenty bytes per row instead of
// the rows themselves, so a run over many rows stays small.
class Pripominky {
 public:
  void pridej(std::int64_t klic, std::string_view cislozakazky) {
    klice_.push_back(klic);
    texty_ += cislozakazky;
    konce_.push_back(texty_.size());
  }
  std::size_t size() const { return klice_.size(); }
  std::int64_t klic(std::size_t i) const { return klice_[i]; }
  std::string cislozakazky(std::size_t i) const {
    const std::size_t zacatek = i == 0 ? 0 : konce_[i - 1];
    return texty_.substr(zacatek, konce_[i] - zacatek);
  }

 private:
  std::vector<std::int64_t> klice_;
  std::vector<std::size_t> konce_;  // where each row's text ends in texty_
  std::string texty_;
};

// Walks the host rows the statement selects: fills the template from each and delivers it.
// The rows are read first, one at a time, and reduced: the deliveries need the connection,
// which an open result would hold.
void pripomen(Beh& beh, const std::string& sql, std::string_view druh) {
  db::Statement& prace = *beh.prace;
  db::Statement& uloha = *beh.uloha;
  // The task's own columns, read once for all its rows.
  const std::string sablona = uloha.field("zprava").asText();
  const std::string uzivatele = uloha.field("uzivatele").asText();
  const bool doemailu = uloha.field("doemailu").asBool();
  const bool dochatu = uloha.field("dochatu").asBool();
  Pripominky radky;
  // A key that is no integer ends the run at its row, once the rows before it are delivered.
  std::exception_ptr chybaklice;
  // A row without the subject's column is an error only when a mail needs the subject.
  std::exception_ptr chybapredmetu;
  prace.setSql(sql);
  prace.executeStreaming();
  while (prace.next()) {
    std::int64_t klic = 0;
    try {
      klic = prace.field(0).asInt();
    } catch (const std::exception&) {
      chybaklice = std::current_exception();
      prace.close();
      break;
    }
    std::string cislozakazky;
    if (doemailu && !chybapredmetu) {
      try {
        cislozakazky = prace.field("cislozakazky").asText();
      } catch (const db::DatabaseError&) {
        chybapredmetu = std::current_exception();
      }
    }
    radky.pridej(klic, cislozakazky);
  }
  for (std::size_t i = 0; i < radky.size(); ++i) {
    const std::string zprava = naplnsablonu(sablona, druh, radky.klic(i), beh.sablona);
    doruczpravu(
        zprava,
        [&] {
          if (chybapredmetu) std::rethrow_exception(chybapredmetu);
          return "servis " + radky.cislozakazky(i);
        },
        uzivatele, doemailu, dochatu, beh);
  }
  if (chybaklice) std::rethrow_exception(chybaklice);
}

// The task's `dni` as SQL text; without a value no rows can be chosen, and the run log says so.
std::optional<std::string> dni(Beh& beh) {
  const db::FieldValue& hodnota = beh.uloha->field("dni");
  if (!hodnota.isNull()) return hodnota.asText();
  const std::string proc =
      "Úloha " + std::to_string(beh.idulohy) + " nemá ve sloupci dni počet dní, připomínky nelze vybrat.";
  zapislog(beh.slozka, beh.idulohy, proc);
  zapishistorii(beh, {{}, {}, vysledekcesty("beh", proc)});  // the run ends early
  return std::nullopt;
}

}  // namespace

void zakazky(Beh& beh) {
  const auto pocet = dni(beh);
  if (!pocet) return;
  pripomen(beh, "select * from opravy where vysledek='' and predatumzhotoveni-getdate()<" + *pocet, "zakazka");
}

void zarizeni(Beh& beh) {
  const auto pocet = dni(beh);
  if (!pocet) return;
  pripomen(beh, "select * from devices where active=1 and nextdate-getdate()<" + *pocet + " and nextdate-GETDATE()>-200",
           "zarizeni");
}

void zalohovani(Beh& beh) {
  db::Statement& uloha = *beh.uloha;
  std::string cesta;
  const std::string vysledek = zalohujdb(uloha.field("kam").asText(), beh.con, beh.limity.zaloha, &cesta);
  if (!vysledek.empty()) zapislog(beh.slozka, beh.idulohy, vysledek);
  // "success~failure"; a text without "~" has no failure text, which then is empty.
  const std::string zprava = uloha.field("zprava").asText();
  const auto vlnovka = zprava.find('~');
  std::string text;
  if (vysledek.empty()) {
    text = zprava.substr(0, vlnovka);
  } else if (vlnovka != std::string::npos) {
    const auto dalsi = zprava.find('~', vlnovka + 1);
    text = zprava.substr(vlnovka + 1, dalsi == std::string::npos ? std::string::npos : dalsi - vlnovka - 1);
  }
  zapishistorii(beh, {{}, text, vysledekcesty("zaloha " + cesta, vysledek)});
  doruczpravu(text, [] { return std::string("dorvik zaloha"); }, uloha.field("uzivatele").asText(),
              uloha.field("doemailu").asBool(), uloha.field("dochatu").asBool(), beh);
}

}  // namespace dorvik
