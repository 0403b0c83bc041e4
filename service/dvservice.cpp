// Tdvservice: settings reload, the poll and the launch of the runner.
#include "service/dvservice.h"

#include <thread>
#include <vector>

#include "core/db/statement.h"
#include "core/settings_file.h"
#include "core/testcon.h"
#include "platform/atomic_file.h"
#include "platform/console_launch.h"
#include "platform/error.h"
#include "platform/file_append.h"
#include "platform/program_folder.h"
#include "platform/system_log.h"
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
  nactinastaveni();
}

void Tdvservice::ServiceStart() {
  nactinastaveni();
  tglobal_.bezi = false;
}

void Tdvservice::ServiceShutdown() { nastaveni_.reset(); }

void Tdvservice::nactinastaveni() {
  if (!nastaveni_) return;
  loadSettingsFile(*nastaveni_, soubory_.settings + std::string(kSettingsFileName));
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
  std::vector<int> ids;
  for (const DateTime& minuta : minuty) {
    q.setInt("pminuta", minuta.minute);
    q.setDateTime("pcas", minuta == naMinutu(ted) ? ted : minuta);
    q.execute();
    while (q.next()) ids.push_back(static_cast<int>(q.field(0).asInt()));
  }
  q.close();
  minuty_.zpracovano(ted, minuty);
  for (int id : ids) {
    // A stop ends the poll: the service manager waits for it.
    if (stopRequested()) return;
    spustulohu(id);
  }
  if (!stopRequested()) udrzujhistorii(ted);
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

void Tdvservice::spustulohu(int idulohy) {
  const std::string uloha = slozka_ + parentFolder() + "uloha" + platform::kExecutableSuffix;
  zapisparamsc(std::to_string(idulohy));
  zapislogsluzby(uloha + ";" + std::to_string(idulohy));
  platform::StopRequested stop;
  if (stopControl_ != nullptr) stop = [this](std::chrono::milliseconds t) { return stopControl_->waitForStop(t); };
  const platform::LaunchOutcome outcome = platform::runInConsoleSession(uloha, stop, kRunnerStopGrace, limity_.uloha);
  if (!outcome.started) {
    // Without this line the launch line above would suggest that the task ran.
    zapislogsluzby("Úloha " + std::to_string(idulohy) + " nebyla spuštěna: " + outcome.reason);
  } else if (outcome.ended) {
    zapislogsluzby("Úloha " + std::to_string(idulohy) + " byla ukončena: služba se zastavuje a úloha neskončila do " +
                   std::to_string(kRunnerStopGrace.count()) + " s.");
  } else if (outcome.timedOut) {
    // One runner that never ends must not stop every later launch.
    zapislogsluzby("Úloha " + std::to_string(idulohy) + " byla ukončena: běžela déle než " +
                   std::to_string(limity_.uloha.count()) + " s (limitulohy v [setup]), plánování pokračuje.");
  } else if (!outcome.exitStatus.empty()) {
    // A crash or an unhandled error of the runner leaves this trace even where its console is gone.
    zapislogsluzby("Úloha " + std::to_string(idulohy) + " neskončila řádně: " + outcome.exitStatus + ".");
  }
  // The pause after a run, cut short by a stop.
  if (stopControl_ != nullptr) stopControl_->waitForStop(std::chrono::milliseconds(1000));
  else std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}

void Tdvservice::zapisparamsc(std::string_view text) {
  try {
    // Replaced whole, so a runner never reads a half-written id.
    platform::replaceFileAtomically(soubory_.handOff + "paramsc", text, /*ownerOnly=*/false);
  } catch (const std::exception& e) {
    zapislogsluzby(e.what());
  }
}

}  // namespace dorvik
