// POSIX face of replaceFileAtomically(): mkstemp, fsync, rename, fsync of the folder.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <ctime>
#include <cstring>
#include <vector>

#include "platform/error.h"

namespace dorvik::platform {
namespace {

[[noreturn]] void fail(const char* what, const std::string& path, int err) {
  throw FileError(std::string(what) + " \"" + path + "\": " + std::strerror(err));
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// A save killed between mkstemp and rename leaves "<name>.tmp-XXXXXX" behind. Such files of this
// target older than a minute are removed: no save of ours takes that long, so none is in flight.
void removeStaleTemporaries(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp-";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    const std::string stale = (slash == std::string::npos ? std::string() : folder) + std::string(name);
    struct stat info {};
    if (::lstat(stale.c_str(), &info) == 0 && S_ISREG(info.st_mode) && now - info.st_mtime > 60) {
      ::unlink(stale.c_str());
    }
  }
  ::closedir(dir);
}

}  // namespace

void replaceFileAtomically(const std::string& path, std::string_view bytes, bool ownerOnly) {
  removeStaleTemporaries(path);
  std::string pattern = path + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());  // creates the file with mode 0600
  if (fd < 0) fail("Cannot create file", pattern, errno);
  const std::string tempPath(name.data());

  auto abandon = [&](const char* what, int err) {
    ::close(fd);
    ::unlink(tempPath.c_str());
    fail(what, path, err);
  };

  // Run as root (the setup tool started with sudo), the new file keeps the owner of the file it
  // replaces, or takes its folder's, so that the programs running as that user can still read it.
  if (::geteuid() == 0) {
    struct stat owner {};
    if (::stat(path.c_str(), &owner) == 0 || ::stat(folderOf(path).c_str(), &owner) == 0) {
      if (::fchown(fd, owner.st_uid, owner.st_gid) != 0) abandon("Cannot set the owner of file", errno);
    }
  }
  // A set-group-ID folder hands its group to what is made in it (the package's settings folder,
  // whose group is the service's user): there a file for the owner alone is also its group's to read.
  struct stat folder {};
  if (ownerOnly && ::stat(folderOf(path).c_str(), &folder) == 0 && (folder.st_mode & S_ISGID) != 0) {
    if (::fchown(fd, static_cast<uid_t>(-1), folder.st_gid) != 0) abandon("Cannot set the group of file", errno);
    if (::fchmod(fd, 0640) != 0) abandon("Cannot set permissions of file", errno);
  }
  if (!ownerOnly) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) abandon("Cannot set permissions of file", errno);
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      abandon("Cannot write file", errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) abandon("Cannot flush file", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tempPath.c_str());
    fail("Cannot close file", path, err);
  }
  if (::rename(tempPath.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tempPath.c_str());
    fail("Cannot replace file", path, err);
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace dorvik::platform
