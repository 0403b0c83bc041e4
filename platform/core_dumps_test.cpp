// The programs leave no image of their memory, which holds both passwords, when they crash.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core_dumps.h"
#include "tests/common/setup_folder.h"

namespace dorvik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The core size limit of a process as "<soft> <hard>", from /proc/<pid>/limits.
std::string coreLimit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max core file size", 0) != 0) continue;
    std::istringstream fields(line.substr(sizeof("Max core file size") - 1));
    std::string soft, hard;
    fields >> soft >> hard;
    return soft + " " + hard;
  }
  return "?";
}

// Who the files in /proc/<pid> belong to: root while the process is not dumpable, else its user.
long procOwner(pid_t pid) {
  struct stat st {};
  return ::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &st) == 0 ? static_cast<long>(st.st_uid) : -1;
}

TEST(CoreDumps, TheCallingProcessIsNotDumpableAndHasNoCoreLimit) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    disableCoreDumps();
    rlimit core{};
    const bool ok = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 && ::getrlimit(RLIMIT_CORE, &core) == 0 &&
                    core.rlim_cur == 0 && core.rlim_max == 0 &&
                    std::ifstream("/proc/self/status").good();  // still readable to itself
    ::_exit(ok && coreLimit(::getpid()) == "0 0" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Each program, run as a user other than root (nobody when the test is root), makes itself not
// dumpable and lowers its core limit to 0 before anything else.
TEST(CoreDumps, EveryProgramDisablesThemFirstThing) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"uloha", {"abc"}},  // a wrong id: it says so and waits two seconds
      {"dvsc/dvsc", {}},   // the scheduler in the foreground
      {"dorvik-setup", {}},
  };
  const bool root = ::geteuid() == 0;
  const uid_t user = root ? 65534 : ::geteuid();
  const gid_t group = root ? 65534 : ::getegid();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    if (!fs::exists(std::string(DORVIK_SETUP_DIR) + "/" + c.program)) {
      ASSERT_STRNE(c.program, "uloha");
      continue;  // a build without the setup tool
    }
    testing::SetupFolder folder;
    folder.addProgram(c.program);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);  // for nobody
    const std::string program = folder / c.program;
    const std::string output = folder / "output.txt";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::dup2(::open("/dev/null", O_RDONLY), 0);
      if (root && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)) ::_exit(126);
      std::vector<std::string> argv{program};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      std::string env[] = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen"};
      char* envp[] = {env[0].data(), env[1].data(), env[2].data(), nullptr};
      ::execve(program.c_str(), args.data(), envp);
      ::_exit(127);
    }
    const bool disabled = testing::waitFor([&] { return procOwner(pid) == 0 && coreLimit(pid) == "0 0"; }, 10s);
    EXPECT_TRUE(disabled) << "/proc/" << pid << " belongs to " << procOwner(pid) << " (the program runs as " << user
                          << "), core limit " << coreLimit(pid) << "; output: " << folder.readFile("output.txt");
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}

}  // namespace
}  // namespace dorvik::platform
