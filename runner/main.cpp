// uloha: carries out one task of the agent table and ends.
#include <thread>

#include "platform/console_text.h"
#include "platform/core_dumps.h"
#include "platform/error.h"
#include "platform/program_folder.h"
#include "platform/user_locale.h"
#include "runner/beh.h"

int main(int argc, char** argv) {
  using dorvik::platform::ConsoleChannel;
  using dorvik::platform::ConsoleStream;
  dorvik::platform::disableCoreDumps();
  dorvik::platform::adoptUserLocale();
  ConsoleStream console(ConsoleChannel::output);
  ConsoleStream report(ConsoleChannel::error);
  try {
    // The result of spustuloha is the exit code; waiting is passed in as a callback that sleeps
    // the thread.
    return dorvik::spustuloha(dorvik::platform::programArguments(argc, argv),
                              dorvik::platform::fileFolders(dorvik::platform::Program::runner),
                              console, [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); });
  } catch (const dorvik::Error& e) {
    // The console is flushed first so that its output comes before the report; dorvik::Error is
    // caught first so that its class name is printed.
    console.flush();
    report << e.className() << ": " << e.what() << "\r\n" << std::flush;
  } catch (const std::exception& e) {
    console.flush();
    report << "Exception: " << e.what() << "\r\n" << std::flush;
  }
  // Reached only after an exception was reported.
  return 1;
}
