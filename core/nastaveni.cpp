// prectinastaveni and zapisnastaveni: one table of keys drives both directions.
#include "core/nastaveni.h"

#include <array>

namespace dorvik {
namespace {

// Pairs an INI section and key with the Nastaveni string member it fills. Reading, the missing-key
// check and writing all walk this one list.
struct TextKey {
  const char* section;
  const char* key;
  std::string Nastaveni::*member;
};

// In the order the setup tool writes them.
constexpr std::array<TextKey, 12> kTextKeys{{
    {"con", "serverportle", &Nastaveni::serverportle},
    {"con", "jmenole", &Nastaveni::jmenole},
    {"con", "heslole", &Nastaveni::heslole},
    {"con", "databazecb", &Nastaveni::databazecb},
    {"mail", "osobale", &Nastaveni::osobale},
    {"mail", "smtpjmenole", &Nastaveni::smtpjmenole},
    {"mail", "smtpheslole", &Nastaveni::smtpheslole},
    {"mail", "smtpfromle", &Nastaveni::smtpfromle},
    {"mail", "smtpserverle", &Nastaveni::smtpserverle},
    {"mail", "subjektle", &Nastaveni::subjektle},
    {"mail", "smtpportle", &Nastaveni::smtpportle},
    {"setup", "chatusercb", &Nastaveni::chatusercb},
}};
// Twelve text keys plus dvscse must equal kPocetKlicu. Adding a key to the table without updating
// the count stops the build.
static_assert(kTextKeys.size() + 1 == kPocetKlicu, "dvscse is the one integer key");

}  // namespace

Nastaveni prectinastaveni(const IniDocument& settings) {
  // A default-constructed Nastaveni supplies each fallback, so an absent key keeps the value the
  // struct starts with.
  const Nastaveni defaults;
  Nastaveni values;
  for (const TextKey& k : kTextKeys) {
    values.*k.member = settings.readString(k.section, k.key, defaults.*k.member);
  }
  values.dvscse = settings.readInteger("setup", "dvscse", defaults.dvscse);
  return values;
}

// Each absent key is listed as "[section] key", in table order with dvscse last. An empty result
// means every key is present.
std::vector<std::string> chybejiciklice(const IniDocument& settings) {
  std::vector<std::string> missing;
  const auto check = [&](const char* section, const char* key) {
    if (!settings.value(section, key)) missing.push_back(std::string("[") + section + "] " + key);
  };
  for (const TextKey& k : kTextKeys) check(k.section, k.key);
  check("setup", "dvscse");
  return missing;
}

// Writes in table order and then dvscse. The values are written as given, with no check against
// the defaults.
void zapisnastaveni(IniDocument& settings, const Nastaveni& values) {
  for (const TextKey& k : kTextKeys) settings.writeString(k.section, k.key, values.*k.member);
  settings.writeInteger("setup", "dvscse", values.dvscse);
}

}  // namespace dorvik
