// Starting the task runner for the user at the console and waiting for it.
#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace dorvik::platform {

struct LaunchOutcome {
  bool started = false;
  bool ended = false;     // still running when a stop's grace ran out, so it was ended
  std::string reason;     // why it was not started, in Czech
  bool timedOut = false;  // still running when its time limit ran out, so it was ended
  // How it ended when not with exit code 0 ("návratový kód 1", "signál 11 (SIGSEGV)");
  // empty after a normal end, and when it was ended here.
  std::string exitStatus;

  static LaunchOutcome notStarted(std::string why) {
    LaunchOutcome o;
    o.reason = std::move(why);
    return o;
  }
  static LaunchOutcome startedOne() {
    LaunchOutcome o;
    o.started = true;
    return o;
  }
};

// Asked while the program runs: waits up to the given time and tells whether
// the caller is being stopped.
using StopRequested = std::function<bool(std::chrono::milliseconds)>;

// Starts the program at `path` with the one argument `argument` (a word without
// blanks or quotes, such as a task id; none when empty) and waits until it ends. On
// Windows it runs as the user logged on at the console, in that user's
// session and a console window of its own; on POSIX it is a child process
// sharing the service's standard output, and when the service runs as root it
// runs as the owner of the program's folder (unless that is root too), so a
// task never has more rights than the setup folder's owner.
//
// With `stopRequested`, once a stop is requested the program gets `grace` to
// end by itself; then it is ended. With a `limit` above zero, a program still
// running after that long is ended too (`timedOut`), so that one runner that
// never ends cannot stop every later launch.
LaunchOutcome runInConsoleSession(const std::string& path, const std::string& argument,
                                  const StopRequested& stopRequested = {},
                                  std::chrono::milliseconds grace = std::chrono::milliseconds(0),
                                  std::chrono::milliseconds limit = std::chrono::milliseconds(0));

}  // namespace dorvik::platform
