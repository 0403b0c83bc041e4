// POSIX face of the shared-file helpers: O_APPEND writes under an exclusive flock.
#include "platform/file_append.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/error.h"

namespace dorvik::platform {
namespace {

[[noreturn]] void fail(const char* what, const std::string& path, int err) {
  throw FileError(std::string(what) + " \"" + path + "\": " + std::strerror(err));
}

// Owns a file descriptor.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The group of the administrators who read the system's logs.
constexpr const char* kAdministratorsGroup = "adm";

bool groupId(const char* name, gid_t& gid) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(4096);
  while (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
  if (found == nullptr) return false;
  gid = entry.gr_gid;
  return true;
}

// The logs name customers: a new one is readable by its owner and the administrators (group adm,
// where this process may give the file to it, e.g. in the package's log folder or as root), else
// by its owner alone. An existing log keeps the mode someone gave it.
void restrictNewLog(int fd) {
  gid_t adm = 0;
  struct stat info {};
  if (!groupId(kAdministratorsGroup, adm) || ::fstat(fd, &info) != 0) return;
  if (info.st_gid != adm && ::fchown(fd, static_cast<uid_t>(-1), adm) != 0) return;
  ::fchmod(fd, 0640);
}

// Opens the file for appending; a file made here starts as the owner's alone.
int openForAppend(const std::string& path, bool& created) {
  created = false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  const int made = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (made >= 0 || errno != EEXIST) {
    created = made >= 0;
    return made;
  }
  // Another process made it in between: append to theirs. (A link to nowhere stays an error:
  // nothing is made at the place it points to.)
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
}

}  // namespace

void appendToFile(const std::string& path, std::string_view bytes) {
  bool created = false;
  Fd f{openForAppend(path, created)};
  if (f.fd < 0) fail("Cannot open file", path, errno);
  if (created) restrictNewLog(f.fd);
  // The lock keeps long lines whole even where a single write() could be split.
  while (::flock(f.fd, LOCK_EX) != 0) {
    if (errno != EINTR) fail("Cannot lock file", path, errno);
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(f.fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write file", path, errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(f.fd) != 0) {
    f.fd = -1;
    fail("Cannot close file", path, errno);
  }
  f.fd = -1;
}

namespace {

// Reads an open file to its end; `tooLarge` is called once more than `limit` bytes have come.
template <typename TooLarge>
std::string readToEnd(const Fd& f, const std::string& path, std::size_t limit, const TooLarge& tooLarge) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot read file", path, errno);
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > limit) throw tooLarge(out.size() + static_cast<std::size_t>(n));
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

std::string readWholeFile(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) fail("Cannot open file", path, errno);
  return readToEnd(f, path, std::string().max_size(), [&](std::uint64_t) { return FileError("Cannot read file " + path + ": too large"); });
}

std::string readRegularFile(const std::string& path, std::size_t limit) {
  // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (f.fd < 0) fail("Cannot open file", path, errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) fail("Cannot read file", path, errno);
  if (!S_ISREG(st.st_mode)) {
    const char* kind = S_ISDIR(st.st_mode)    ? "složka"
                       : S_ISFIFO(st.st_mode) ? "roura (FIFO)"
                       : S_ISSOCK(st.st_mode) ? "soket"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "zařízení"
                                                                   : "zvláštní soubor";
    throw FileError("Soubor \"" + path + "\" není obyčejný soubor (je to " + kind + "), nečte se.");
  }
  const auto tooLarge = [&](std::uint64_t size) {
    return FileError("Soubor \"" + path + "\" je příliš velký (" + std::to_string(size) +
                     " bajtů, nejvýš " + std::to_string(limit) + "), nečte se.");
  };
  if (static_cast<std::uint64_t>(st.st_size) > limit) throw tooLarge(static_cast<std::uint64_t>(st.st_size));
  // A file that grows while it is read is held to the same limit.
  return readToEnd(f, path, limit, tooLarge);
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace dorvik::platform
