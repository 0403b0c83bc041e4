// dvsc: the scheduler service; with /install or /uninstall (and /silent) it registers or removes itself.
#include <cctype>
#include <clocale>
#include <string>
#include <string_view>

#include "platform/console_text.h"
#include "platform/core_dumps.h"
#include "platform/error.h"
#include "platform/program_folder.h"
#include "platform/service_host.h"
#include "service/dvservice.h"
#include "service/polling_loop.h"

namespace {

// Usage errors exit with 2, apart from 1 for a failure after the arguments were read.
constexpr int kUsageExitCode = 2;

constexpr const char* kUsage =
    "Použití: dvsc [/install | /uninstall] [/silent]\n"
    "  bez přepínačů  běží jako služba dvservice a spouští naplánované úlohy\n"
    "  /install       zaregistruje službu dvservice (spouští se při startu systému)\n"
    "  /uninstall     zastaví a odstraní službu dvservice\n"
    "  /silent        s /install nebo /uninstall: nic nevypisuje\n";

void say(dorvik::platform::ConsoleChannel channel, const std::string& text) {
  dorvik::platform::writeConsoleText(channel, text);
}

// Accepts "/" or "-" and compares case-insensitively against a lowercase name: "-Install" matches
// "install", while "/inst" fails on its length.
bool isSwitch(std::string_view arg, std::string_view name) {
  if (arg.empty() || (arg.front() != '/' && arg.front() != '-')) return false;
  arg.remove_prefix(1);
  if (arg.size() != name.size()) return false;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(arg[i])) != name[i]) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  dorvik::platform::disableCoreDumps();
  std::setlocale(LC_ALL, "");
  bool install = false, uninstall = false, silent = false;
  using dorvik::platform::ConsoleChannel;
  for (const std::string& arg : dorvik::platform::programArguments(argc, argv)) {
    if (isSwitch(arg, "install")) install = true;
    else if (isSwitch(arg, "uninstall")) uninstall = true;
    else if (isSwitch(arg, "silent")) silent = true;
    else {
      // Anything else is a mistake, never a reason to start scheduling.
      say(ConsoleChannel::error, "Neznámý parametr: " + arg + "\n" + kUsage);
      return kUsageExitCode;
    }
  }
  // Both /install and /uninstall together, or /silent with neither of them, are usage errors.
  if ((install && uninstall) || (silent && !install && !uninstall)) {
    say(ConsoleChannel::error, kUsage);
    return kUsageExitCode;
  }
  try {
    const std::string folder = dorvik::platform::programFolder();
    const dorvik::platform::ServiceIdentity identity{"dvservice", "dorvik service",
                                                     folder + "dvsc" + dorvik::platform::kExecutableSuffix};
    if (install || uninstall) {
      // Registration is not a poll: it says what it did here, not in the service log.
      if (install) dorvik::platform::installService(identity);
      else dorvik::platform::uninstallService(identity);
      if (!silent) {
        say(ConsoleChannel::output, install ? "Služba dvservice byla nainstalována.\n" : "Služba dvservice byla odinstalována.\n");
      }
      return 0;
    }
    // fileFolders for Program::service decides where the settings, the hand-off file, the log and
    // the lock lie.
    dorvik::Tdvservice sluzba(folder, dorvik::platform::fileFolders(dorvik::platform::Program::service, folder));
    // The settings and the timer are ready before the service host starts calling into the object.
    sluzba.ServiceCreate();
    return dorvik::platform::runService(
        identity,
        {[&] {
           // The lock is taken before ServiceStart, so a second copy throws out of the start
           // callback before it reloads anything.
           sluzba.lockServiceFolder();
           sluzba.ServiceStart();
         },
         [&] { sluzba.ServiceShutdown(); }},
        [&](dorvik::platform::ServiceControl& control) { dorvik::runPollingLoop(sluzba, control); });
  } catch (const std::exception& e) {
    say(ConsoleChannel::error, std::string("Chyba: ") + e.what() + "\n");
  }
  // Reached only when an exception was caught above.
  return 1;
}
