// A task's recipient list split into its user names, each name once.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace dorvik {

struct Prijemci {
  // The parts between the ";", in the order of their first occurrence, each
  // distinct text once (an empty part too, once).
  std::vector<std::string_view> jmena;
  // The names that occurred more than once, "novak (10000×)", joined by ", "; empty when none did.
  std::string opakovani;
};

// Splits `uzivatele` at every ";". A list whose name repeats (a hand-edited
// or copied row) would otherwise mail and message that user once per repeat.
Prijemci rozdelprijemce(std::string_view uzivatele);

}  // namespace dorvik
