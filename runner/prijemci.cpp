// rozdelprijemce.
#include "runner/prijemci.h"

#include <unordered_map>

namespace dorvik {

Prijemci rozdelprijemce(std::string_view uzivatele) {
  Prijemci vysledek;
  // Keyed by views into uzivatele, so the names in jmena stay valid only while the caller's text
  // does.
  std::unordered_map<std::string_view, std::size_t> pocty;
  std::size_t start = 0;
  for (;;) {
    const auto strednik = uzivatele.find(';', start);
    const std::string_view cast =
        uzivatele.substr(start, strednik == std::string_view::npos ? std::string_view::npos : strednik - start);
    // Only the first sighting of a text appends it, which keeps jmena in first-occurrence order.
    // Later sightings only raise the count.
    if (++pocty[cast] == 1) vysledek.jmena.push_back(cast);
    // A list ending in ";" leaves one empty final part, and an empty list is one empty part.
    if (strednik == std::string_view::npos) break;
    start = strednik + 1;
  }
  // Walking jmena rather than the map keeps opakovani in first-occurrence order, e.g. "a;b;a;b;"
  // gives "a (2×), b (2×)".
  for (std::string_view jmeno : vysledek.jmena) {
    const std::size_t pocet = pocty[jmeno];
    // Empty parts (the one after the last ";", doubled separators) name nobody.
    if (pocet < 2 || jmeno.find_first_not_of(" \t\r\n") == std::string_view::npos) continue;
    if (!vysledek.opakovani.empty()) vysledek.opakovani += ", ";
    vysledek.opakovani += std::string(jmeno) + " (" + std::to_string(pocet) + "×)";
  }
  return vysledek;
}

}  // namespace dorvik
