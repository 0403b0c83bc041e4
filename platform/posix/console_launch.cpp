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

// How a reaped child ended: empty for exit code 0.
std::string statusText(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? std::string() : "návratový kód " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = ::sigabbrev_np(WTERMSIG(status));
    return "signál " + std::to_string(WTERMSIG(status)) + (name != nullptr ? " (SIG" + std::string(name) + ")" : "");
  }
  return "stav " + std::to_string(status);
}

// Why a program could not be started, for the service log: the errors that exec and fork meet, in Czech.
std::string launchErrorText(int error) {
  switch (error) {
    case ENOENT: return "soubor neexistuje";
    case EACCES: return "chybí oprávnění ke spuštění";
    case EPERM: return "operace není povolena";
    case ENOEXEC: return "soubor není spustitelný program";
    case ENOTDIR: return "část cesty není složka";
    case ELOOP: return "příliš mnoho symbolických odkazů v cestě";
    case ETXTBSY: return "soubor je právě otevřen pro zápis";
    case ENOMEM: return "nedostatek paměti";
    case EAGAIN: return "příliš mnoho procesů";
    case E2BIG: return "příliš dlouhé parametry";
    default: return "chyba systému " + std::to_string(error) + " (" + std::strerror(error) + ")";
  }
}

// True when the child has ended (or cannot be waited for); `status` gets how.
bool reaped(pid_t pid, std::string& status) {
  int raw = 0;
  pid_t done;
  while ((done = ::waitpid(pid, &raw, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done == pid) status = statusText(raw);
  return done == pid || done < 0;
}

std::string waitUntilEnded(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return statusText(status);
}

// Waits up to `limit` for the child to end; true when it has.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit, std::string& status) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!reaped(pid, status)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Asks the child to end, then makes it.
void endChild(pid_t pid) {
  ::kill(pid, SIGTERM);
  std::string ignored;
  if (!endsWithin(pid, 2s, ignored)) {
    ::kill(pid, SIGKILL);
    waitUntilEnded(pid);
  }
}

}  // namespace

LaunchOutcome runInConsoleSession(const std::string& path, const std::string& argument,
                                  const StopRequested& stopRequested,
                                  std::chrono::milliseconds grace, std::chrono::milliseconds limit) {
  const std::optional<Account> account = accountFor(path);
  std::vector<std::string> env = environmentFor(account);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string argumentCopy = argument;
  char* argv[] = {const_cast<char*>(path.c_str()), argument.empty() ? nullptr : argumentCopy.data(), nullptr};

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return LaunchOutcome::notStarted("nelze vytvořit rouru: " + launchErrorText(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return LaunchOutcome::notStarted("nelze vytvořit proces: " + launchErrorText(err));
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
    (void)waitUntilEnded(pid);
    if (failure.step == 3) {
      return LaunchOutcome::notStarted("program \"" + path + "\" nelze spustit: " + launchErrorText(failure.error));
    }
    const std::string who = account->name.empty() ? "id " + std::to_string(account->uid) : account->name;
    return LaunchOutcome::notStarted("program \"" + path + "\" nelze spustit jako uživatel " + who + ": " +
                                     launchErrorText(failure.error));
  }

  LaunchOutcome outcome = LaunchOutcome::startedOne();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const bool limited = limit.count() > 0;
  while (!reaped(pid, outcome.exitStatus)) {
    if (limited && std::chrono::steady_clock::now() >= deadline) {
      endChild(pid);
      outcome.timedOut = true;
      return outcome;
    }
    if (!stopRequested) {
      std::this_thread::sleep_for(50ms);
      continue;
    }
    if (!stopRequested(50ms)) continue;
    // Stopping: the runner may finish what it does within the grace; then it is asked to end, then made to.
    if (endsWithin(pid, grace, outcome.exitStatus)) return outcome;
    endChild(pid);
    outcome.ended = true;
    return outcome;
  }
  return outcome;
}

}  // namespace dorvik::platform
