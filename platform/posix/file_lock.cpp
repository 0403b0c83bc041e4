// POSIX face of FileLock: flock on a descriptor that child processes do not inherit.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/error.h"

namespace dorvik::platform {

// Returns null when the lock is held elsewhere and throws on other failures; the lock lasts until
// the returned FileLock is destroyed.
std::unique_ptr<FileLock> FileLock::tryLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw FileError("Cannot open file \"" + path + "\": " + std::strerror(errno));
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; EINTR retries.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) return nullptr;
    throw FileError("Cannot lock file \"" + path + "\": " + std::strerror(err));
  }
  // The descriptor is stored in the pointer-sized handle, and the destructor casts it back.
  return std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd))));
}

FileLock::~FileLock() { ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle_))); }

}  // namespace dorvik::platform
