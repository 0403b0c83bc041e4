// One run of the task runner: task id, settings, connection, task row, dispatch.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/casove_limity.h"
#include "core/db/connection.h"
#include "core/db/statement.h"
#include "core/nastaveni.h"
#include "runner/doruczpravu.h"
#include "runner/posta_behu.h"
#include "platform/program_folder.h"

namespace dorvik {

// The run state every step and kind handler reads.
struct Beh {
  std::string slozka;  // the folder of the run log, with trailing separator
  std::int32_t idulohy = 0;
  Nastaveni nastaveni;
  CasoveLimity limity;
  PostaBehu posta;  // the run's mail: checked once, a silent server not tried again
  db::Connection con;
  std::unique_ptr<db::Statement> uloha;  // open on the task row
  std::unique_ptr<db::Statement> prace;  // for the kind handlers' host rows
  // The statements a run repeats per row and recipient, each prepared on first use, and the users
  // it has looked up. They come after `con`, so they go before it.
  db::Statement sablona{con};   // a template's host row (naplnsablonu)
  db::Statement historie{con};  // the history's rows (vlozhistorii)
  Uzivatele uzivatele{con};
  ChatBehu chat{con};
  std::set<std::string> nezapsanahistorie;  // reasons of failed history rows, already logged
  std::set<std::string> opakovaniprijemcu;  // recipient lists whose repeats are already logged
};

using Pauza = std::function<void(std::chrono::milliseconds)>;

// Runs one task as the command line `args` (without the program name) asks,
// writing console lines to `console`. Returns the exit code of an ordinary
// end; exceptions no step handles propagate to the caller.
int spustuloha(const std::vector<std::string>& args, const platform::FileFolders& soubory, std::ostream& console,
               const Pauza& pauza);
// The same with every file in the runner's folder `slozka`.
int spustuloha(const std::vector<std::string>& args, const std::string& slozka, std::ostream& console,
               const Pauza& pauza);

}  // namespace dorvik
