// The thirteen settings keys with their sections and defaults.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "core/ini_document.h"

namespace dorvik {

// Values of the settings file; each member is named like its key.
struct Nastaveni {
  // [con]
  std::string serverportle = "localhost,1433";
  std::string jmenole = "sa";
  std::string heslole;
  std::string databazecb;
  // [mail]
  std::string osobale;
  std::string smtpjmenole;
  std::string smtpheslole;
  std::string smtpfromle;
  std::string smtpserverle;
  std::string subjektle;
  std::string smtpportle;
  // [setup]
  std::string chatusercb;
  int dvscse = 60;

  bool operator==(const Nastaveni&) const = default;
};

// Every key from the document, each absent key with its default.
Nastaveni prectinastaveni(const IniDocument& settings);

// How many keys the setup tool writes into every settings file.
inline constexpr std::size_t kPocetKlicu = 13;

// The keys of the thirteen that the document lacks, as "[section] key", in
// the order the setup tool writes them; empty for every file it saved.
std::vector<std::string> chybejiciklice(const IniDocument& settings);

// Writes all thirteen keys in their fixed order, `dvscse` as a decimal integer.
void zapisnastaveni(IniDocument& settings, const Nastaveni& values);

}  // namespace dorvik
