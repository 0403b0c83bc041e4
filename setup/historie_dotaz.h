// The run history as the setup tool reads it: the filter, pages of rows newest first, and the texts a row shows.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "platform/local_time.h"

namespace dorvik::setup {

struct FiltrHistorie {
  std::optional<std::int32_t> idulohy;  // one task
  std::optional<DateTime> od;           // from this moment on
  std::optional<DateTime> pred;         // before this moment
  bool jenchyby = false;                // only rows whose outcome is not "ok"
  std::string hledat;                   // text in the recipient, the message or the outcome
  bool operator==(const FiltrHistorie&) const = default;
};

// One row of historieagent with its task's kind and the start of its message.
struct RadekHistorie {
  std::int64_t id = 0;
  std::optional<std::int32_t> idulohy;
  std::optional<DateTime> kdy;
  std::string komu, co, kam;
  std::string druh, zprava;  // of the task, empty when the task is gone
};

// A history row's way ("email", "chat", "zaloha <path>", "beh") and its outcome ("ok" or the error).
struct CastiKam {
  std::string cesta;
  std::string vysledek;
};
CastiKam rozdelkam(std::string_view kam);
bool jechyba(std::string_view kam);

// The grid's columns and what each shows; the CSV export writes the same texts.
enum class SloupecHistorie { cas, uloha, komu, cesta, vysledek, co };
inline constexpr int kPocetSloupcuHistorie = 6;
const char* titulekhistorie(SloupecHistorie sloupec);
std::string texthistorie(const RadekHistorie& radek, SloupecHistorie sloupec);

// The rows that match, newest first (by id: ids grow with the server's time of
// each insert), after the row `poid` when given, at most `pocet`. Throws DatabaseError.
std::vector<RadekHistorie> nactistranku(db::Connection& con, const FiltrHistorie& filtr,
                                        std::optional<std::int64_t> poid, int pocet);

// One CSV line: fields separated by ";", quoted where needed, CR LF at the end.
std::string radekcsv(const std::vector<std::string>& pole);

}  // namespace dorvik::setup
