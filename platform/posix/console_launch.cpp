// POSIX face of runInConsoleSession(): fork and exec (as the setup folder's owner when run by root), waitpid,
// and the end of a runner that outlasts a stop's grace.
#include "platform/console_launch.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace dorvik::platform {
namespace {

using namespace std::chrono_literals;

// The account a root service runs the runner as: the owner of its folder.
struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string name, home;  // empty when the owner has no entry in the user database
};

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The owner of the program's folder when we are root and the owner is not; else nothing changes.
std::optional<Account> accountFor(const std::string& path) {
  if (::geteuid() != 0) return std::nullopt;
  struct stat folder {};
  if (::stat(folderOf(path).c_str(), &folder) != 0 || folder.st_uid == 0) return std::nullopt;
  Account account;
  account.uid = folder.st_uid;
  account.gid = folder.st_gid;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(folder.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    account.gid = entry.pw_gid;
    account.name = entry.pw_name;
    account.home = entry.pw_dir;
    // The supplementary groups are looked up here: the child of a fork may only make plain system calls.
    int count = 32;
    account.groups.resize(static_cast<std::size_t>(count));
    while (::getgrouplist(entry.pw_name, entry.pw_gid, account.groups.data(), &count) < 0) {
      account.groups.resize(static_cast<std::size_t>(count) * 2);
      count = static_cast<int>(account.groups.size());
    }
    account.groups.resize(static_cast<std::size_t>(count));
  } else {
    account.groups = {account.gid};
  }
  return account;
}

// The service's environment, with the account's home and name when the runner runs as another user.
std::vector<std::string> environmentFor(const std::optional<Account>& account) {
  std::vector<std::string> env;
  const bool replace = account && !account->name.empty();
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (replace && (entry.starts_with("HOME=") || entry.starts_with("USER=") || entry.starts_with("LOGNAME="))) continue;
    env.emplace_back(entry);
  }
  if (replace) {
    env.push_back("HOME=" + account->home);
    env.push_back("USER=" + account->name);
    env.push_back("LOGNAME=" + account->name);
  }
  return env;
}

// What the child tells the parent through the close-on-exec pipe when it cannot exec.
struct ChildFailure {
  int step;  // 0 the groups, 1 the group id, 2 the user id, 3 exec
  int error;
};

[[noreturn]] void failInChild(int pipe, int step) {
  const ChildFailure failure{step, errno};
  [[maybe_unused]] const ssize_t written = ::write(pipe, &failure, sizeof failure);
  ::_exit(127);
}

bool reaped(pid_t pid) {
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  return done == pid || done < 0;
}

void waitUntilEnded(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Waits up to `limit` for the child to end; true when it has.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!reaped(pid)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace

LaunchOutcome runInConsoleSession(const std::string& path, const StopRequested& stopRequested,
                                  std::chrono::milliseconds grace) {
  const std::optional<Account> account = accountFor(path);
  std::vector<std::string> env = environmentFor(account);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return LaunchOutcome{false, false, std::strerror(errno)};
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return LaunchOutcome{false, false, std::strerror(err)};
  }
  if (pid == 0) {
    // The service blocks its stop signals in every thread; the runner must not inherit that.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &defaults, nullptr);
    ::sigaction(SIGINT, &defaults, nullptr);
    if (account) {
      // Groups first: once the user id is dropped they can no longer be changed.
      if (::setgroups(account->groups.size(), account->groups.data()) != 0) failInChild(report[1], 0);
      if (::setgid(account->gid) != 0) failInChild(report[1], 1);
      if (::setuid(account->uid) != 0) failInChild(report[1], 2);
    }
    ::execve(path.c_str(), argv, envp.data());
    failInChild(report[1], 3);
  }

  ::close(report[1]);
  ChildFailure failure{};
  ssize_t got;
  while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    waitUntilEnded(pid);
    if (failure.step == 3) return LaunchOutcome{false, false, std::strerror(failure.error)};
    const std::string who = account->name.empty() ? "user id " + std::to_string(account->uid) : account->name;
    return LaunchOutcome{false, false, "cannot run as " + who + ": " + std::strerror(failure.error)};
  }

  if (!stopRequested) {
    waitUntilEnded(pid);
    return LaunchOutcome{true, false, {}};
  }
  while (!reaped(pid)) {
    if (!stopRequested(50ms)) continue;
    // Stopping: the runner may finish what it does within the grace; then it is asked to end, then made to.
    if (endsWithin(pid, grace)) return LaunchOutcome{true, false, {}};
    ::kill(pid, SIGTERM);
    if (!endsWithin(pid, 2s)) {
      ::kill(pid, SIGKILL);
      waitUntilEnded(pid);
    }
    return LaunchOutcome{true, true, {}};
  }
  return LaunchOutcome{true, false, {}};
}

}  // namespace dorvik::platform
