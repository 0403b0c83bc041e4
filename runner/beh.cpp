// spustuloha: the steps of one run, in order.
#include "runner/beh.h"

#include "core/integer_text.h"
#include "core/settings_file.h"
#include "core/testcon.h"
#include "runner/druhy_uloh.h"
#include "runner/historie.h"
#include "runner/nactiparamsc.h"
#include "runner/zapislog.h"

namespace dorvik {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kSpatneId = "Id úlohy nemá správný formát.";
constexpr std::string_view kChybiId = "Nebyl zadán parametr označující ID úlohy pro zpracování.";
constexpr std::string_view kChybaSpojeni =
    "Chyba spojení na databázi, nelze se připojit k sql serveru, úlohu nelze provést.";

// The exit code of a run that did not do its task although nothing failed unexpectedly.
constexpr int kNeprovedeno = 1;

std::string neznamydruh(const db::FieldValue& druh, std::int32_t idulohy) {
  const std::string hodnota = druh.isNull() ? std::string("NULL") : "„" + druh.asText() + "“";
  return "neznámý druh úlohy " + hodnota + ": úloha " + std::to_string(idulohy) +
         " nic neprovedla (známé druhy jsou zakazka, zarizeni a zalohovani).";
}

}  // namespace

int spustuloha(const std::vector<std::string>& args, const std::string& slozka, std::ostream& console,
               const Pauza& pauza) {
  return spustuloha(args, platform::besideTheProgram(platform::Program::runner, slozka), console, pauza);
}

int spustuloha(const std::vector<std::string>& args, const platform::FileFolders& soubory, std::ostream& console,
               const Pauza& pauza) {
  Beh beh;
  beh.slozka = soubory.runLog;

  // 1. Task id: the first argument, else the hand-off file.
  if (!args.empty()) {
    const auto id = tryParseTrimmedInt32(args.front());
    if (!id) {
      console << kSpatneId << args.front() << std::endl;
      pauza(2000ms);
      return 0;
    }
    beh.idulohy = *id;
  } else {
    beh.idulohy = nactiparamsc(soubory.handOff, soubory.runLog);
    if (beh.idulohy == 0) {
      console << kChybiId << std::endl;
      pauza(2000ms);
      return 0;
    }
  }

  // 2. Settings.
  IniDocument settings = createSettingsDocument(soubory.programs);
  try {
    nactinastavenisouboru(settings, soubory.settings + std::string(kSettingsFileName));
  } catch (const SettingsFileError& e) {
    // Defaults in place of settings that are there but unreadable would log in as someone else.
    console << e.what() << std::endl;
    zapislog(beh.slozka, beh.idulohy, e.what());
    pauza(2000ms);
    return kNeprovedeno;
  }
  beh.nastaveni = prectinastaveni(settings);
  beh.limity = prectilimity(settings);
  beh.con.setQueryTimeout(beh.limity.dotaz);

  // 3. Connection.
  const Nastaveni& n = beh.nastaveni;
  if (!testcon(beh.con, n.serverportle, n.databazecb, n.jmenole, n.heslole, false, false, console)) {
    zapislog(beh.slozka, beh.idulohy, kChybaSpojeni);
    return 0;
  }

  // 4.-7. Task row, work query and dispatch. A run that ends early leaves its history row;
  // a run that cannot connect has no database to leave it in.
  try {
    beh.uloha = std::make_unique<db::Statement>(beh.con);
    beh.uloha->execute("select * from ulohy where id=" + std::to_string(beh.idulohy));
    if (!beh.uloha->next()) {
      const std::string zprava = "Úloha s id " + std::to_string(beh.idulohy) + " v tabulce ulohy neexistuje.";
      console << zprava << std::endl;
      zapislog(beh.slozka, beh.idulohy, zprava);
      zapishistorii(beh, {{}, {}, vysledekcesty("beh", zprava)});
      pauza(1000ms);
      return 0;
    }

    // A kind none of the three handlers knows would otherwise end the run as if it had done its work.
    const db::FieldValue& druh = beh.uloha->field("druh");
    if (druh.isNull() || (druh.asText() != "zakazka" && druh.asText() != "zarizeni" && druh.asText() != "zalohovani")) {
      const std::string zprava = neznamydruh(druh, beh.idulohy);
      console << zprava << std::endl;
      zapislog(beh.slozka, beh.idulohy, zprava);
      zapishistorii(beh, {{}, {}, vysledekcesty("beh", zprava)});
      return kNeprovedeno;
    }

    // The three tests are independent.
    beh.prace = std::make_unique<db::Statement>(beh.con);
    if (beh.uloha->field("druh").asText() == "zakazka") zakazky(beh);
    if (beh.uloha->field("druh").asText() == "zarizeni") zarizeni(beh);
    if (beh.uloha->field("druh").asText() == "zalohovani") zalohovani(beh);
  } catch (const std::exception& e) {
    if (beh.prace) beh.prace->close();  // a result still open would hold the connection
    zapishistorii(beh, {{}, {}, vysledekcesty("beh", popischyby(e))});
    throw;
  }
  return 0;
}

}  // namespace dorvik
