// Tdvservice: settings reload, the poll and the launch of the runner.
#include "service/dvservice.h"

#include <thread>
#include <vector>

#include "core/agent_tables.h"
#include "core/db/statement.h"
#include "core/settings_file.h"
#include "core/testcon.h"
#include "platform/atomic_file.h"
#include "platform/console_launch.h"
#include "platform/error.h"
#include "platform/file_append.h"
#include "platform/program_folder.h"
#include "platform/system_log.h"
#include "service/behyuloh.h"
#include "service/promazhistorie.h"
#include "service/zapislogsluzby.h"

namespace dorvik {
namespace {

constexpr int kDefaultInterval = 60;
// An interval above an hour is a typing slip: with 2147483647 the service would never poll again.
constexpr int kLongestInterval = 3600;

std::string parentFolder() { return std::string("..") + platform::pathSeparator(); }

// Resets the poll flag however the poll ends.
struct PollFlag {
  bool& bezi;
  ~PollFlag() { bezi = false; }
};

}  // namespace

Tdvservice::Tdvservice(std::string slozka, platform::FileFolders soubory)
    : slozka_(std::move(slozka)), soubory_(std::move(soubory)) {}

Tdvservice::Tdvservice(std::string slozka)
    : Tdvservice(slozka, platform::besideTheProgram(platform::Program::service, slozka)) {}

void Tdvservice::ServiceCreate() {
  nastaveni_ = createSettingsDocument(slozka_);
  try {
    nactinastaveni();
  } catch (const SettingsFileError& e) {
    zapislogsluzby(e.what());  // the polls say it again until the file is readable
  }
}

void Tdvservice::ServiceStart() {
  try {
    nactinastaveni();
  } catch (const SettingsFileError& e) {
    zapislogsluzby(e.what());
  }
  tglobal_.bezi = false;
}

void Tdvservice::ServiceShutdown() { nastaveni_.reset(); }

void Tdvservice::nactinastaveni() {
  if (!nastaveni_) return;
  try {
    nactinastavenisouboru(*nastaveni_, soubory_.settings + std::string(kSettingsFileName));
  } catch (const SettingsFileError&) {
    // The defaults' login (sa without a password) in place of unreadable settings is never tried:
    // the poll ends here, and the next one reads the file again.
    if (timer_.interval().count() == 0) timer_.setInterval(std::chrono::seconds(kDefaultInterval), PollTimer::Clock::now());
    throw;
  }
  tglobal_.serverport = nastaveni_->readString("con", "serverportle", "localhost,1433");
  tglobal_.jmeno = nastaveni_->readString("con", "jmenole", "sa");
  tglobal_.heslo = nastaveni_->readString("con", "heslole", "");
  tglobal_.databaze = nastaveni_->readString("con", "databazecb", "");
  limity_ = prectilimity(*nastaveni_);
  con_.setQueryTimeout(limity_.dotaz);
  int interval = nastaveni_->readInteger("setup", "dvscse", kDefaultInterval);
  if (interval < 1 || interval > kLongestInterval) {
    // An interval of 0 would stop all scheduling until a restart, a huge one for ever.
    if (nahlasenyInterval_ != interval) {
      zapislogsluzby("Neplatný interval dvscse=" + std::to_string(interval) + ", použit výchozí interval " +
                     std::to_string(kDefaultInterval) + " s.");
      nahlasenyInterval_ = interval;
    }
    interval = kDefaultInterval;
  } else {
    nahlasenyInterval_.reset();
  }
  timer_.setInterval(std::chrono::seconds(interval), PollTimer::Clock::now());
  historiedni_ = nastaveni_->readInteger("setup", std::string(kKlicHistorieDni), kVychoziHistorieDni);
}

void Tdvservice::zapislogsluzby(std::string_view zprava) {
  std::string radek;
  try {
    radek = radeklogusluzby(platform::localNow(), server_, zprava);
    platform::appendToFile(soubory_.serviceLog + std::string(kServiceLogFileName), radek);
  } catch (const std::exception& e) {
    if (radek.size() >= 2) radek.resize(radek.size() - 2);  // the system's log ends its lines itself
    platform::writeSystemLog("dvservice", std::string("Nelze zapsat do ") + std::string(kServiceLogFileName) + " (" +
                                              e.what() + "): " + (radek.empty() ? std::string(zprava) : radek));
  }
}

void Tdvservice::lockServiceFolder() {
  const std::string path = soubory_.serviceLock + std::string(kServiceLockFileName);
  try {
    lock_ = platform::FileLock::tryLock(path);
  } catch (const FileError& e) {
    // A folder that cannot take the lock file (read-only) must not stop the scheduling either.
    zapislogsluzby(std::string("Zámek proti druhé kopii služby nelze vytvořit, služba běží bez něj: ") + e.what());
    return;
  }
  if (!lock_) {
    const std::string zprava = "Služba dvsc v této složce už běží (zámek \"" + path +
                               "\" drží jiný proces), druhá kopie se ukončuje.";
    zapislogsluzby(zprava);
    throw Error(zprava);
  }
}

bool Tdvservice::stopRequested() const {
  return stopControl_ != nullptr && stopControl_->waitForStop(std::chrono::milliseconds(0));
}

void Tdvservice::Timer1Timer() {
  if (tglobal_.bezi || !nastaveni_) return;
  tglobal_.bezi = true;
  PollFlag reset{tglobal_.bezi};
  try {
    poll();
  } catch (const std::exception& e) {
    zapislogsluzby(e.what());
  }
}

void Tdvservice::poll() {
  nactinastaveni();
  server_ = nazevserveru(tglobal_.serverport);
  if (!testconsluzby(con_, tglobal_.serverport, tglobal_.databaze, tglobal_.jmeno, tglobal_.heslo,
                     [this](const std::string& zprava) { zapislogsluzby(zprava); })) {
    return;
  }
  aktualizujtabulky();

  // The server's minute decides what is due. Minutes missed since the last
  // poll are caught up, oldest first, and a minute already handled is not
  // handled again, so every task runs once for each of its minutes.
  db::Statement hodiny(con_);
  hodiny.execute("select getdate()");
  if (!hodiny.next()) return;
  const DateTime ted = hodiny.field(0).asDateTime();
  const std::vector<DateTime> minuty = minuty_.kZpracovani(ted);

  db::Statement q(con_);
  q.setSql("select id from ulohy where aktivni=1 and datepart(minute,cas)=:pminuta and platnostdo>:pcas");
  struct Spusteni {
    int idulohy;
    DateTime planovano;
  };
  std::vector<Spusteni> spusteni;
  for (const DateTime& minuta : minuty) {
    q.setInt("pminuta", minuta.minute);
    q.setDateTime("pcas", minuta == naMinutu(ted) ? ted : minuta);
    q.execute();
    while (q.next()) spusteni.push_back({static_cast<int>(q.field(0).asInt()), minuta});
  }
  q.close();
  minuty_.zpracovano(ted, minuty);
  for (const Spusteni& s : spusteni) {
    // A stop ends the poll: the service manager waits for it.
    if (stopRequested()) return;
    // The database remembers the launched minutes across restarts, a clock set back and a move of the
    // service to another computer; memory alone forgets them at every restart.
    std::optional<std::int64_t> idbehu;
    try {
      idbehu = zalozbeh(con_, s.idulohy, s.planovano);
      if (!idbehu) continue;  // launched before
    } catch (const std::exception& e) {
      // Without the record the memory of this process still keeps the minute from a second launch.
      zapislogsluzby("Běh úlohy " + std::to_string(s.idulohy) + " nelze zapsat do tabulky behyuloh, úloha se spouští bez záznamu: " +
                     e.what());
    }
    spustulohu(s.idulohy, idbehu);
  }
  if (!stopRequested()) udrzujhistorii(ted);
}

void Tdvservice::aktualizujtabulky() {
  const std::string klic = tglobal_.serverport + '\n' + tglobal_.databaze;
  if (aktualizovano_ == klic) return;
  try {
    aktualizujdb(con_);
    aktualizovano_ = klic;
    nahlasenatabulka_.clear();
  } catch (const std::exception& e) {
    // Tried again at every poll, logged once: the launches log their own missing record.
    if (nahlasenatabulka_ != klic) {
      zapislogsluzby("Tabulky doplňku v databázi " + tglobal_.databaze + " nelze doplnit: " + e.what());
      nahlasenatabulka_ = klic;
    }
  }
}

void Tdvservice::uzavri(int idulohy, std::int64_t idbehu, int vysledek, const std::string& zprava) {
  try {
    uzavribeh(con_, idbehu, vysledek, zprava);
  } catch (const std::exception& e) {
    zapislogsluzby("Výsledek úlohy " + std::to_string(idulohy) + " nelze zapsat do tabulky behyuloh (řádek " +
                   std::to_string(idbehu) + "): " + e.what());
  }
}

void Tdvservice::udrzujhistorii(const DateTime& ted) {
  if (historiedni_ <= 0) return;
  const DateTime den{ted.year, ted.month, ted.day, 0, 0, 0, 0};
  if (promazanyden_ == den) return;
  try {
    if (promazhistorii(con_, historiedni_).hotovo) promazanyden_ = den;
  } catch (const std::exception& e) {
    // Tried again the next day, not at every poll: a missing table would fill the log.
    promazanyden_ = den;
    zapislogsluzby(std::string("Historii běhů nelze promazat: ") + e.what());
  }
}

void Tdvservice::spustulohu(int idulohy, std::optional<std::int64_t> idbehu) {
  const std::string uloha = slozka_ + parentFolder() + "uloha" + platform::kExecutableSuffix;
  const std::string id = std::to_string(idulohy);
  int vysledek = kVysledekOk;
  std::string zprava;
  if (const std::string chyba = zapisparamsc(id); !chyba.empty()) {
    vysledek = kVysledekNespustena;
    zprava = chyba;
    zapislogsluzby("Úloha " + id + " nebyla spuštěna: " + zprava);
  } else {
    zapislogsluzby(uloha + ";" + id);
    platform::StopRequested stop;
    if (stopControl_ != nullptr) stop = [this](std::chrono::milliseconds t) { return stopControl_->waitForStop(t); };
    // The id goes on the command line too, so the file never decides alone which task runs.
    const platform::LaunchOutcome outcome =
        platform::runInConsoleSession(uloha, id, stop, kRunnerStopGrace, limity_.uloha);
    if (!outcome.started) {
      // Without this line the launch line above would suggest that the task ran.
      vysledek = kVysledekNespustena;
      zprava = outcome.reason;
      zapislogsluzby("Úloha " + id + " nebyla spuštěna: " + zprava);
    } else if (outcome.ended) {
      vysledek = kVysledekSelhala;
      zprava = "ukončena: služba se zastavuje a úloha neskončila do " + std::to_string(kRunnerStopGrace.count()) + " s";
      zapislogsluzby("Úloha " + id + " byla " + zprava + ".");
    } else if (outcome.timedOut) {
      // One runner that never ends must not stop every later launch.
      vysledek = kVysledekLimit;
      zprava = "ukončena: běžela déle než " + std::to_string(limity_.uloha.count()) + " s (limitulohy v [setup])";
      zapislogsluzby("Úloha " + id + " byla " + zprava + ", plánování pokračuje.");
    } else if (!outcome.exitStatus.empty()) {
      // A crash or an unhandled error of the runner leaves this trace even where its console is gone.
      vysledek = kVysledekSelhala;
      zprava = "neskončila řádně: " + outcome.exitStatus;
      zapislogsluzby("Úloha " + id + " " + zprava + ".");
    }
  }
  if (idbehu) uzavri(idulohy, *idbehu, vysledek, zprava);
  // The pause after a run, cut short by a stop.
  if (stopControl_ != nullptr) stopControl_->waitForStop(std::chrono::milliseconds(1000));
  else std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}

std::string Tdvservice::zapisparamsc(std::string_view text) {
  const std::string cesta = soubory_.handOff + "paramsc";
  try {
    // Replaced whole, so a runner never reads a half-written id.
    platform::replaceFileAtomically(cesta, text, /*ownerOnly=*/false);
  } catch (const std::exception& e) {
    return "číslo úlohy nelze předat, soubor \"" + cesta + "\" nelze zapsat (" + e.what() + ")";
  }
  return {};
}

}  // namespace dorvik
