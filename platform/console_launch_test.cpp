// Launching the runner: the account it runs as under a root service, and its end when the service stops.
#include "platform/console_launch.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/file_append.h"
#include "tests/common/temp_folder.h"

namespace dorvik::platform {
namespace {

using namespace std::chrono_literals;

void writeScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

TEST(ConsoleLaunch, UnderRootTheRunnerRunsAsTheOwnerOfItsFolderUnlessThatIsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct Case {
    const char* owner;
    uid_t uid;
    gid_t gid;
    std::string expected;  // the start of what the runner sees: id -u, id -g, id -G, $HOME, $USER
  };
  const Case cases[] = {
      {"root", 0, 0, "0 0 "},  // the service's own account, groups and environment
      {"nobody", nobody->pw_uid, nobody->pw_gid,
       std::to_string(nobody->pw_uid) + " " + std::to_string(nobody->pw_gid) + " " + std::to_string(nobody->pw_gid) +
           " " + nobody->pw_dir + " nobody\n"},
  };
  for (const Case& c : cases) {
    testing::TempFolder setup;
    ASSERT_EQ(::chown(setup.path().c_str(), c.uid, c.gid), 0) << c.owner;
    writeScript(setup / "uloha", "echo \"$(id -u) $(id -g) $(id -G) $HOME $USER\" > \"$(dirname \"$0\")/who.txt\"");
    const LaunchOutcome outcome = runInConsoleSession(setup / "uloha", "");
    EXPECT_TRUE(outcome.started) << c.owner << ": " << outcome.reason;
    const std::string who = readWholeFile(setup / "who.txt");
    EXPECT_TRUE(who.starts_with(c.expected)) << "folder owned by " << c.owner << ": " << who;
  }
}

TEST(ConsoleLaunch, TheRunnerGetsItsOneArgumentAndAFailedStartSaysWhyInCzech) {
  struct Case {
    const char* name;
    const char* script;  // empty: no program at all
    mode_t mode;
    const char* argument;
    bool started;
    std::string seen;  // what the runner wrote, or the start of the reason
  };
  const Case cases[] = {
      {"a task id", "echo \"$# $1\" > \"$(dirname \"$0\")/args.txt\"", 0755, "12", true, "1 12\n"},
      {"no argument", "echo \"$# $1\" > \"$(dirname \"$0\")/args.txt\"", 0755, "", true, "0 \n"},
      {"no program", "", 0, "12", false, "nelze spustit: soubor neexistuje"},
      {"not executable", "true", 0644, "12", false, "nelze spustit: chybí oprávnění ke spuštění"},
  };
  for (const Case& c : cases) {
    testing::TempFolder setup;
    if (*c.script != '\0') {
      writeScript(setup / "uloha", c.script);
      ::chmod((setup / "uloha").c_str(), c.mode);
    }
    // Root may run what nobody may execute only when some execute bit is set; 0644 has none.
    const LaunchOutcome outcome = runInConsoleSession(setup / "uloha", c.argument);
    EXPECT_EQ(outcome.started, c.started) << c.name << ": " << outcome.reason;
    if (c.started) {
      EXPECT_EQ(readWholeFile(setup / "args.txt"), c.seen) << c.name;
    } else {
      EXPECT_EQ(outcome.reason, "program \"" + (setup / "uloha") + "\" " + c.seen) << c.name;
    }
  }
}

TEST(ConsoleLaunch, AStopGivesTheRunnerItsGraceThenEndsIt) {
  struct Case {
    const char* name;
    const char* body;  // writes the file "running" once it runs
    std::chrono::milliseconds grace;
    bool ended;
  };
  const Case cases[] = {
      {"finishes within the grace", "touch \"$D/running\"; sleep 0.3; touch \"$D/finished\"", 20s, false},
      {"outlasts the grace: asked to end", "echo $$ > \"$D/running\"; exec sleep 60", 200ms, true},
      {"ignores the request: made to end", "trap '' TERM; echo $$ > \"$D/running\"; exec sleep 60", 200ms, true},
  };
  for (const Case& c : cases) {
    testing::TempFolder setup;
    writeScript(setup / "uloha", std::string("D=\"$(dirname \"$0\")\"\n") + c.body);
    // The stop comes while the runner runs.
    const auto stopOnceRunning = [&](std::chrono::milliseconds wait) {
      if (fileExists(setup / "running")) return true;
      std::this_thread::sleep_for(wait);
      return false;
    };
    const LaunchOutcome outcome = runInConsoleSession(setup / "uloha", "", stopOnceRunning, c.grace);
    EXPECT_TRUE(outcome.started) << c.name << ": " << outcome.reason;
    EXPECT_EQ(outcome.ended, c.ended) << c.name;
    if (c.ended) {
      const pid_t pid = std::stoi(readWholeFile(setup / "running"));
      EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << c.name << ": the runner is gone";
    } else {
      EXPECT_TRUE(fileExists(setup / "finished")) << c.name;
    }
  }
}

}  // namespace
}  // namespace dorvik::platform
