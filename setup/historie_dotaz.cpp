// nactistranku, the filter's statement, the split of a row's outcome and the CSV line.
#include "setup/historie_dotaz.h"

#include <array>

#include "core/datetime_text.h"
#include "core/db/statement.h"

namespace dorvik::setup {
namespace {

// A stored outcome ending in this suffix counts as success; the SQL filter for errors uses the
// same ending, '%: ok', so the red rows and the "jen chyby" filter agree.
constexpr std::string_view kOk = ": ok";
// nactistranku fetches one character more than this, so zacatek can tell that a message was longer
// and append "…".
constexpr std::size_t kZacatekZpravy = 40;  // characters of the task's message shown beside its kind

// LIKE's own characters taken literally, with "!" as the escape character.
std::string vzorek(std::string_view text) {
  // The text is wrapped in % on both sides, so it matches anywhere in the column. Example: "50%_x"
  // becomes "%50!%!_x%".
  std::string out = "%";
  for (char c : text) {
    // '[' is escaped too because it opens a character set in the T-SQL LIKE that the query's
    // `select top` belongs to; the escape character itself becomes "!!" to stay literal.
    if (c == '%' || c == '_' || c == '[' || c == '!') out.push_back('!');
    out.push_back(c);
  }
  return out + "%";
}

// The first `n` characters of UTF-8 text, and "…" when it was longer.
std::string zacatek(std::string_view text, std::size_t n) {
  std::size_t i = 0, znaku = 0;
  while (i < text.size() && znaku < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length, from 1 to 4, and a stray continuation byte counts
    // as one character. Example: "čaus" with n = 2 steps 2 bytes for č and 1 for a, so i = 3 and
    // the result is "ča…".
    i += c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    ++znaku;
  }
  // A truncated sequence can carry i past the end, hence >=. Text of n characters or fewer comes
  // back unchanged, without the ellipsis.
  if (i >= text.size()) return std::string(text);
  return std::string(text.substr(0, i)) + "…";
}

// Tabs and line breaks become spaces so that the start of a message fits one grid cell. A CR LF
// turns into two spaces.
std::string jedenradek(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  }
  return text;
}

}  // namespace

CastiKam rozdelkam(std::string_view kam) {
  // The suffix is checked first, so a way that itself contains ": " still ends at the final ":
  // ok". Example: "email: ok" gives {"email", "ok"}.
  if (kam.size() >= kOk.size() && kam.substr(kam.size() - kOk.size()) == kOk) {
    return {std::string(kam.substr(0, kam.size() - kOk.size())), "ok"};
  }
  // "email: ...", "chat: ...", "beh: ...": the way is one word. "zaloha <path>: ...":
  // the path runs to the first ": " after it (a Windows path has ":\" instead).
  const auto oddelovac = kam.find(": ");
  // With no ": " at all, the whole text is the way and the outcome is empty. jechyba counts that
  // as an error, and so does the SQL filter.
  if (oddelovac == std::string_view::npos) return {std::string(kam), ""};
  // Example: "zaloha C:\data: disk full" splits at the first ": " into "zaloha C:\data" and "disk
  // full".
  return {std::string(kam.substr(0, oddelovac)), std::string(kam.substr(oddelovac + 2))};
}

// Anything other than exactly "ok" counts as an error, including an empty outcome.
bool jechyba(std::string_view kam) { return rozdelkam(kam).vysledek != "ok"; }

const char* titulekhistorie(SloupecHistorie sloupec) {
  // The titles are in the order of the SloupecHistorie enumerators and are indexed by the enum's
  // value.
  static constexpr std::array<const char*, kPocetSloupcuHistorie> kTitulky{"čas", "úloha", "příjemce", "cesta",
                                                                           "výsledek", "zpráva"};
  return kTitulky[static_cast<std::size_t>(sloupec)];
}

std::string texthistorie(const RadekHistorie& r, SloupecHistorie sloupec) {
  switch (sloupec) {
    case SloupecHistorie::cas: return r.kdy ? datumcas(*r.kdy) : std::string();
    case SloupecHistorie::uloha: {
      if (!r.idulohy) return {};
      std::string text = std::to_string(*r.idulohy);
      if (!r.druh.empty()) text += " " + r.druh;
      // The message is cut before its line breaks are replaced. Example: task 12 of kind "email"
      // with message "Hi\nall" shows "12 email: Hi all".
      if (!r.zprava.empty()) text += ": " + jedenradek(zacatek(r.zprava, kZacatekZpravy));
      return text;
    }
    case SloupecHistorie::komu: return r.komu;
    case SloupecHistorie::cesta: return rozdelkam(r.kam).cesta;
    case SloupecHistorie::vysledek: return rozdelkam(r.kam).vysledek;
    case SloupecHistorie::co: return r.co;
  }
  return {};
}

std::vector<RadekHistorie> nactistranku(db::Connection& con, const FiltrHistorie& filtr,
                                        std::optional<std::int64_t> poid, int pocet) {
  // pocet goes into TOP as digits rather than as a parameter. "where 1=1" lets every optional
  // filter below begin with " and".
  std::string sql = "select top " + std::to_string(pocet) +
                    " h.id,h.idulohy,h.kdy,h.komu,h.co,h.kam,u.druh,substring(u.zprava,1," +
                    std::to_string(kZacatekZpravy + 1) +
                    ") as zacatek from historieagent h left join ulohy u on u.id=h.idulohy where 1=1";
  // Keyset paging: with the rows newest first, the next page is the rows below the last id already
  // loaded, so rows inserted meanwhile do not shift the pages.
  if (poid) sql += " and h.id<:pid";
  if (filtr.idulohy) sql += " and h.idulohy=:pidulohy";
  if (filtr.od) sql += " and h.kdy>=:pod";
  if (filtr.pred) sql += " and h.kdy<:ppred";
  if (filtr.jenchyby) sql += " and (h.kam is null or h.kam not like '%: ok')";
  if (!filtr.hledat.empty()) {
    sql += " and (h.komu like :phledat escape '!' or h.co like :phledat escape '!' or h.kam like :phledat escape '!')";
  }
  sql += " order by h.id desc";
  db::Statement q(con);
  q.setSql(sql);
  // Each parameter is bound under exactly the condition that added its placeholder above.
  if (poid) q.setBigInt("pid", *poid);
  if (filtr.idulohy) q.setInt("pidulohy", *filtr.idulohy);
  if (filtr.od) q.setDateTime("pod", *filtr.od);
  if (filtr.pred) q.setDateTime("ppred", *filtr.pred);
  if (!filtr.hledat.empty()) q.setText("phledat", vzorek(filtr.hledat));
  q.execute();
  std::vector<RadekHistorie> radky;
  while (q.next()) {
    RadekHistorie r;
    r.id = q.field(0).asInt();
    if (!q.field(1).isNull()) r.idulohy = static_cast<std::int32_t>(q.field(1).asInt());
    if (!q.field(2).isNull()) r.kdy = q.field(2).asDateTime();
    r.komu = q.field(3).asText();
    r.co = q.field(4).asText();
    r.kam = q.field(5).asText();
    r.druh = q.field(6).asText();
    r.zprava = q.field(7).asText();
    radky.push_back(std::move(r));
  }
  return radky;
}

std::string radekcsv(const std::vector<std::string>& pole) {
  std::string radek;
  for (std::size_t i = 0; i < pole.size(); ++i) {
    if (i > 0) radek.push_back(';');
    const std::string& p = pole[i];
    if (p.find_first_of(";\"\r\n") == std::string::npos) {
      radek += p;
      continue;
    }
    radek.push_back('"');
    for (char c : p) {
      // Quotes inside a field are doubled. Example: {"a;b", "x\"y", "z"} gives "a;b";"x""y";z
      // followed by CR LF.
      if (c == '"') radek.push_back('"');
      radek.push_back(c);
    }
    radek.push_back('"');
  }
  return radek + "\r\n";
}

}  // namespace dorvik::setup
