// vlozhistorii, zapishistorii and the texts of a history row.
#include "runner/historie.h"

#include "platform/error.h"
#include "runner/beh.h"
#include "runner/delka_zpravy.h"
#include "runner/zapislog.h"

namespace dorvik {
namespace {

// The limit of each text column of historieagent, counted in UTF-16 code units as nvarchar counts
// them, not in bytes.
constexpr std::size_t kDelkaSloupce = 4000;  // nvarchar(4000) counts UTF-16 units

}  // namespace

// For example ("chat", "") gives "chat: ok" and ("email", "timeout") gives "email: timeout".
std::string vysledekcesty(std::string_view zpusob, std::string_view chyba) {
  return std::string(zpusob) + ": " + (chyba.empty() ? std::string("ok") : std::string(chyba));
}

// Keeps the longest start of whole characters within 4000 units, so 4001 'a' keep 4000 bytes;
// unlike zkratzpravu, no "…" marks the cut.
std::string dosloupce(std::string_view text) { return std::string(text.substr(0, bajtuvjednotkach(text, kDelkaSloupce))); }

// Each text is cut by dosloupce, so that an over-long message or address list cannot make the
// insert fail; kdy is the server's getdate().
void vlozhistorii(db::Statement& q, std::int32_t idulohy, const ZaznamHistorie& zaznam) {
  q.prepare("insert into historieagent (idulohy,kdy,komu,co,kam) values (:pidulohy,getdate(),:pkomu,:pco,:pkam)");
  q.setInt("pidulohy", idulohy);
  q.setText("pkomu", dosloupce(zaznam.komu));
  q.setText("pco", dosloupce(zaznam.co));
  q.setText("pkam", dosloupce(zaznam.kam));
  q.execute();
}

void nezapsanahistorie(Beh& beh, const std::exception& chyba) noexcept {
  try {
    const std::string zprava = std::string("Záznam historie běhu nelze zapsat: ") + chyba.what();
    // The set holds whole log lines, so a reason that repeats on every row of a run is logged only
    // once.
    if (beh.nezapsanahistorie.insert(zprava).second) zapislog(beh.slozka, beh.idulohy, zprava);
  } catch (const std::exception&) {
    // Neither the history nor the log can take it; the delivery itself goes on.
  }
}

bool zapishistorii(Beh& beh, const ZaznamHistorie& zaznam) noexcept {
  try {
    vlozhistorii(beh.historie, beh.idulohy, zaznam);
    return true;
  } catch (const std::exception& e) {
    nezapsanahistorie(beh, e);
    return false;
  }
}

// dorvik's own errors name their class; any other exception is reported as "Exception".
std::string popischyby(const std::exception& chyba) {
  const auto* nase = dynamic_cast<const Error*>(&chyba);
  return std::string(nase != nullptr ? nase->className() : "Exception") + ": " + chyba.what();
}

}  // namespace dorvik
