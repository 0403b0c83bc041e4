// POSIX face of the service host: a foreground process under systemd, stopped by SIGTERM or SIGINT.
#include "platform/service_host.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/error.h"

namespace dorvik::platform {
namespace {

constexpr const char* kUnitFolder = "/etc/systemd/system/";
// Where a package puts its units (Debian 12 still uses /lib).
constexpr const char* kPackageUnitFolders[] = {"/lib/systemd/system/", "/usr/lib/systemd/system/"};

// Stop requests arrive as signals, which a dedicated thread takes with sigwait.
class SignalStop : public ServiceControl {
 public:
  SignalStop() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    waiter_ = std::thread([this] {
      int received = 0;
      sigwait(&signals_, &received);
      std::lock_guard lock(mutex_);
      stopped_ = true;
      changed_.notify_all();
    });
  }
  ~SignalStop() override {
    if (!stopRequested()) ::kill(::getpid(), SIGTERM);  // wakes the waiting thread
    waiter_.join();
  }
  bool waitForStop(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return stopped_; });
  }

 private:
  bool stopRequested() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  sigset_t signals_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  std::thread waiter_;
};

bool serviceManagerRunning() {
  struct stat st {};
  return ::stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

void requireServiceManager(const char* action) {
  if (!serviceManagerRunning()) {
    throw Error(std::string("Službu nelze ") + action +
                ": na tomto počítači neběží správce služeb (systemd nebyl nalezen).");
  }
}

void systemctl(const std::string& arguments, bool mustSucceed) {
  const std::string command = "systemctl " + arguments + " >/dev/null 2>&1";
  const int rc = std::system(command.c_str());
  if (mustSucceed && rc != 0) throw Error("Správce služeb příkaz odmítl: systemctl " + arguments);
}

}  // namespace

int runService(const ServiceIdentity& /*identity*/, const ServiceEvents& events,
               const std::function<void(ServiceControl&)>& body) {
  SignalStop control;
  if (events.start) events.start();
  body(control);
  if (events.shutdown) events.shutdown();
  return 0;
}

std::string systemdUnitText(const ServiceIdentity& identity) {
  return "[Unit]\n"
         "Description=" + identity.displayName + "\n"
         "After=network-online.target\n"
         "Wants=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=\"" + identity.executable + "\"\n"
         "Restart=on-failure\n"
         "RestartSec=5\n"
         // The stop reaches dvsc alone, which launches nothing more and gives a running task a short grace;
         // whatever still runs when the stop times out is killed with the whole group.
         "KillMode=mixed\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

bool unitStartsProgram(const std::string& unitPath, const ServiceIdentity& identity) {
  std::ifstream in(unitPath);
  for (std::string line; std::getline(in, line);) {
    if (line == "ExecStart=" + identity.executable || line == "ExecStart=\"" + identity.executable + "\"") return true;
  }
  return false;
}

namespace {

// The package's own unit of this program, if a package installed one.
bool packaged(const ServiceIdentity& identity) {
  for (const char* folder : kPackageUnitFolders) {
    if (unitStartsProgram(std::string(folder) + identity.name + ".service", identity)) return true;
  }
  return false;
}

}  // namespace

void installService(const ServiceIdentity& identity) {
  requireServiceManager("nainstalovat");
  if (packaged(identity)) {
    systemctl("enable " + identity.name + ".service", true);
    return;
  }
  const std::string unit = std::string(kUnitFolder) + identity.name + ".service";
  {
    std::ofstream out(unit, std::ios::trunc);
    out << systemdUnitText(identity);
    if (!out.flush()) throw FileError("Soubor služby \"" + unit + "\" nelze zapsat.");
  }
  systemctl("daemon-reload", true);
  systemctl("enable " + identity.name + ".service", true);
}

void uninstallService(const ServiceIdentity& identity) {
  requireServiceManager("odinstalovat");
  const std::string unit = std::string(kUnitFolder) + identity.name + ".service";
  systemctl("stop " + identity.name + ".service", false);
  systemctl("disable " + identity.name + ".service", false);
  if (packaged(identity)) return;  // the package's unit goes with the package
  if (::unlink(unit.c_str()) != 0 && errno != ENOENT) throw FileError("Soubor služby \"" + unit + "\" nelze odstranit.");
  systemctl("daemon-reload", true);
}

}  // namespace dorvik::platform
