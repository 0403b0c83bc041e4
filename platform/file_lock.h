// An exclusive lock on a file, so that only one process at a time does a job.
#pragma once
#include <memory>
#include <string>

namespace dorvik::platform {

// Held until the object is destroyed or the process ends (the system then
// releases it, also after a crash). The file itself stays.
class FileLock {
 public:
  // Locks the file at `path`, creating it when missing, without waiting.
  // Returns null when another process holds the lock; throws FileError when
  // the file cannot be opened or locked for another reason.
  static std::unique_ptr<FileLock> tryLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(void* handle) : handle_(handle) {}
  void* handle_;  // the open file: a descriptor on POSIX, a HANDLE on Windows
};

}  // namespace dorvik::platform
