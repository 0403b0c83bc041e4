// Message templates: "<column>" placeholders filled from the order or device row a reminder is about.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/statement.h"

namespace dorvik {

// Replaces every occurrence of `placeholder` in `text`, ignoring the case of
// letters (Czech ones and others beyond ASCII too, see malepismeno), without
// rescanning the inserted value.
std::string nahradvse(std::string_view text, std::string_view placeholder, std::string_view value);

// One placeholder and the value it stands for.
struct Zastupce {
  std::string nazev;  // "<column>"
  std::string hodnota;
};

// Replaces the placeholders in `sablona` in one pass over the template: a
// value, once inserted, is never searched for placeholders again, so host
// data holding "<column>" texts cannot make a message grow without bound.
// Where two placeholders match at one place, the first in the list wins.
std::string vyplnzastupce(std::string_view sablona, const std::vector<Zastupce>& zastupci);

// Fills the template from the row of `opravy` (kind "zakazka", looked up by
// cislozakazky) or `devices` (kind "zarizeni", by devicenumber) with key
// `klic` (vyplnzastupce with the columns in the order of the result). Another kind, or no
// row, gives the template unchanged. Query errors reach the caller.
// `radek` is the run's query for these rows: its select is prepared on first use, and later
// rows send only their key.
std::string naplnsablonu(std::string_view sablona, std::string_view druh, std::int64_t klic, db::Statement& radek);

}  // namespace dorvik
