// SetupFolder: staging, settings and runs through posix_spawn.
#include "tests/common/setup_folder.h"

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include <filesystem>
#include <fstream>

#include "core/ini_document.h"
#include "core/settings_file.h"
#include "platform/file_append.h"

namespace dorvik::testing {

namespace fs = std::filesystem;

SetupFolder::SetupFolder() = default;

// Copies the staged file to the same relative path in the folder, creating parent directories and
// replacing an existing copy.
void SetupFolder::addProgram(const std::string& relativePath) const {
  fs::create_directories(fs::path(folder_ / relativePath).parent_path());
  fs::copy_file(std::string(DORVIK_STAGED_SETUP_DIR) + "/" + relativePath, folder_ / relativePath,
                fs::copy_options::overwrite_existing);
}

void SetupFolder::writeSettings(const Nastaveni& values) const {
  IniDocument doc;
  zapisnastaveni(doc, values);
  // The values go through `zapisnastaveni` into an ini document, which is saved as "dorvik" in the
  // folder.
  saveSettingsFile(doc, folder_ / "dorvik");
}

void SetupFolder::writeFile(const std::string& relativePath, const std::string& bytes) const {
  // A binary stream writes the bytes unchanged. If the parent directory does not exist, nothing is
  // written and no error is raised.
  std::ofstream(folder_ / relativePath, std::ios::binary | std::ios::trunc) << bytes;
}

std::string SetupFolder::readFile(const std::string& relativePath) const {
  const std::string path = folder_ / relativePath;
  // A missing file reads as an empty string, the same as an empty file.
  return platform::fileExists(path) ? platform::readWholeFile(path) : std::string();
}

namespace {

pid_t spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath) {
  // The arguments are copied because `posix_spawn` needs non-const `char*`. `args[0]` is used as
  // the program path directly, with no PATH search.
  std::vector<std::string> argv = args;
  std::vector<char*> argp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  // The regional format is pinned: C.UTF-8 gives the Czech defaults.
  std::vector<std::string> env{"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads stdin from /dev/null, and its stdout and stderr go to newly truncated files.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  // `posix_spawn` returns an error number rather than -1, so `pid` is reset to give the caller one
  // failure value.
  if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int waitExit(pid_t pid) {
  int status = 0;
  // The wait is retried when a signal interrupts it. A child that ends by a signal gives -1.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& outputPath) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  // stderr goes next to the output, in the output path plus ".err". A failed start throws, so an
  // object always holds a started process.
  pid_ = spawn(argv, outputPath, outputPath + ".err");
  if (pid_ < 0) throw std::runtime_error("cannot start " + program);
}

int BackgroundProcess::stop() {
  // The process gets SIGTERM and is then waited for; if it ends by the signal, the code is -1.
  // Later calls only return the stored code.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    exitCode_ = waitExit(pid_);
    pid_ = -1;
  }
  return exitCode_;
}

bool BackgroundProcess::endsWithin(std::chrono::milliseconds limit) {
  // Polls with WNOHANG and reaps the process when it has ended, storing its code. A process that
  // was already reaped counts as ended at once.
  return pid_ <= 0 || waitFor(
                          [this] {
                            int status = 0;
                            pid_t done;
                            while ((done = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
                            }
                            if (done != pid_) return false;
                            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                            pid_ = -1;
                            return true;
                          },
                          limit);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is checked before the clock, so a condition already true succeeds even with a
  // zero limit. The wait may run past the limit by up to one 50 ms sleep.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::unique_ptr<BackgroundProcess> SetupFolder::start(const std::string& relativePath,
                                                      const std::vector<std::string>& args,
                                                      const std::string& outputFile) const {
  // Both the program and the output file are relative to the folder.
  return std::make_unique<BackgroundProcess>(folder_ / relativePath, args, folder_ / outputFile);
}

RunResult SetupFolder::run(const std::string& relativePath, const std::vector<std::string>& args) const {
  std::vector<std::string> argv{folder_ / relativePath};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r;
  const auto startTime = std::chrono::steady_clock::now();
  // Blocks until the program exits. The output files have fixed names in the folder, so two runs
  // in the same folder share them.
  const pid_t pid = spawn(argv, folder_ / ".run-out.txt", folder_ / ".run-err.txt");
  // If the start fails, `exitCode` keeps the default of `RunResult`. The elapsed time includes
  // starting the program.
  if (pid > 0) r.exitCode = waitExit(pid);
  r.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime);
  r.out = readFile(".run-out.txt");
  r.err = readFile(".run-err.txt");
  return r;
}

}  // namespace dorvik::testing
