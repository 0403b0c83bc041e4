// Win32 face of FileLock: LockFileEx on a handle that child processes do not inherit.
#include "platform/file_lock.h"

#include <windows.h>

#include "platform/error.h"
#include "platform/win32/win32_util.h"

namespace dorvik::platform {

// Returns null only when another handle already holds the lock; any other failure to open or lock
// throws. OPEN_ALWAYS creates the file if it is missing.
std::unique_ptr<FileLock> FileLock::tryLock(const std::string& path) {
  const HANDLE file = CreateFileW(toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw FileError("Cannot open file \"" + path + "\": " + systemErrorText(GetLastError()));
  }
  OVERLAPPED at{};
  // Takes an exclusive lock on the first byte and does not wait for it. The lock lasts as long as
  // the handle stays open, and the destructor releases it by closing that handle.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = GetLastError();
    // Closed before either outcome, so a failed attempt leaves no handle open.
    CloseHandle(file);
    if (error == ERROR_LOCK_VIOLATION) return nullptr;
    throw FileError("Cannot lock file \"" + path + "\": " + systemErrorText(error));
  }
  return std::unique_ptr<FileLock>(new FileLock(file));
}

FileLock::~FileLock() { CloseHandle(static_cast<HANDLE>(handle_)); }

}  // namespace dorvik::platform
