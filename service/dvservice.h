// Tdvservice: the service module; reloads the settings and launches the due tasks at every poll.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/casove_limity.h"
#include "core/db/connection.h"
#include "core/ini_document.h"
#include "platform/file_lock.h"
#include "platform/local_time.h"
#include "platform/program_folder.h"
#include "platform/service_host.h"
#include "service/rozvrh.h"

namespace dorvik {

// How long a runner may go on after a stop request before it is ended.
inline constexpr std::chrono::seconds kRunnerStopGrace{5};
// The file in the service's folder whose lock keeps a second copy of the service from running.
inline constexpr std::string_view kServiceLockFileName = "dvsc.lock";

class Tdvservice {
 public:
  // `slozka`: the service program's folder, with its trailing separator; `soubory`: where the
  // settings, the hand-off file, the log and the lock lie.
  Tdvservice(std::string slozka, platform::FileFolders soubory);
  // The same with every file beside the programs.
  explicit Tdvservice(std::string slozka);

  // Module creation: the settings object, the first load, the timer armed.
  void ServiceCreate();
  // Service start request: reload, nothing running.
  void ServiceStart();
  // Stop or system shutdown: the settings object is released and no poll runs any more.
  void ServiceShutdown();
  // One poll, unless one is running already.
  void Timer1Timer();

  // Reloads the settings file of the setup folder, the connection texts and the timer interval.
  void nactinastaveni();
  // Appends one line to dvsc.log in the service's folder; when that fails,
  // the line goes to the system's log instead. Never throws: a log must not
  // stop the scheduling.
  void zapislogsluzby(std::string_view zprava);

  // Where stop requests come from: once one came, a poll launches nothing more
  // and a running runner gets kRunnerStopGrace before it is ended.
  void setStopControl(platform::ServiceControl* control) { stopControl_ = control; }
  // Locks the service's folder for this process, so that two copies never
  // launch the same tasks. Throws Error, after logging it, when another copy
  // holds the lock; a lock file that cannot be made is logged and skipped.
  void lockServiceFolder();

  PollTimer& Timer1() { return timer_; }

  // Launch of one task: hand-off file, log line, the runner started with the id as its argument and
  // awaited, one second's pause. With `idbehu`, that row of behyuloh is closed with the outcome. A
  // hand-off file that cannot be written starts nothing: a runner started by hand without an id
  // would otherwise run whatever id the file held before.
  void spustulohu(int idulohy, std::optional<std::int64_t> idbehu = std::nullopt);
  // Writes the hand-off file paramsc of the setup folder; returns why it failed, empty on success.
  std::string zapisparamsc(std::string_view text);

 private:
  struct Tglobal {
    std::string serverport = "localhost,1433";
    std::string databaze;
    std::string jmeno = "sa";
    std::string heslo;
    bool bezi = false;
  };

  void poll();
  // The agent's tables, behyuloh among them, created once per server and database.
  void aktualizujtabulky();
  // Closes a launch row; a failure is logged, the run stays recorded as started.
  void uzavri(int idulohy, std::int64_t idbehu, int vysledek, const std::string& zprava);
  bool stopRequested() const;
  // The history's retention, once a server day: batches until no old row is
  // left, spread over polls when there are many.
  void udrzujhistorii(const DateTime& ted);

  std::string slozka_;
  platform::FileFolders soubory_;
  std::optional<IniDocument> nastaveni_;
  Tglobal tglobal_;
  CasoveLimity limity_;  // of statements (the service's poll too) and of a runner's run
  db::Connection con_;
  std::string server_;  // the server name testcon last set; empty before the first attempt
  PollTimer timer_;
  ZpracovaneMinuty minuty_;                 // the server minutes whose tasks were launched
  platform::ServiceControl* stopControl_ = nullptr;
  std::unique_ptr<platform::FileLock> lock_;
  std::optional<int> nahlasenyInterval_;    // an invalid dvscse already logged
  int historiedni_ = 365;                    // [setup] historiedni; 0 keeps the whole history
  std::optional<DateTime> promazanyden_;     // the server day whose retention is done
  std::string aktualizovano_;                // server and database whose tables are complete
  std::string nahlasenatabulka_;             // server and database whose failure to complete them is logged
};

}  // namespace dorvik
