// Win32 face of the shared-file helpers: FILE_APPEND_DATA writes under LockFileEx.
#include "platform/file_append.h"

#include <windows.h>

#include "platform/error.h"
#include "platform/text_codec.h"

namespace dorvik::platform {
namespace {

// Passes the UTF-8 path through UTF-16 for the wide Windows calls. The copy into wstring keeps
// each unit as it is, since wchar_t and char16_t are both 16 bits on Windows.
std::wstring wide(const std::string& path) {
  const std::u16string w = utf8ToUtf16(path);
  return std::wstring(w.begin(), w.end());
}

// Reports the numeric system code from GetLastError. It must therefore be called right after the
// failing call, before anything else can change that code.
[[noreturn]] void fail(const char* what, const std::string& path) {
  throw FileError(std::string(what) + " \"" + path + "\": error " + std::to_string(GetLastError()));
}

// Owns a file handle.
struct Handle {
  // May hold INVALID_HANDLE_VALUE when opening failed. The destructor then closes nothing, which
  // lets fail() throw right after construction.
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

void appendToFile(const std::string& path, std::string_view bytes) {
  // FILE_APPEND_DATA without plain write access makes each write land at the file's current end.
  // OPEN_ALWAYS creates a missing file, and the sharing flags let other appenders and readers open
  // it at the same time.
  Handle f{CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) fail("Cannot open file", path);
  OVERLAPPED whole{};
  // Locks the whole range from offset 0 (the zeroed OVERLAPPED) up to MAXDWORD:MAXDWORD and waits
  // without limit. Appenders that take the same lock therefore never interleave their bytes.
  if (!LockFileEx(f.h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) fail("Cannot lock file", path);
  DWORD written = 0;
  const BOOL ok = WriteFile(f.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // Unlocks before the result is judged, so a failed or short write still releases the lock before
  // fail() throws.
  UnlockFileEx(f.h, 0, MAXDWORD, MAXDWORD, &whole);
  if (!ok || written != bytes.size()) fail("Cannot write file", path);
}

// Reads until ReadFile reports zero bytes, so a file that is still growing is read up to whatever
// end it has at that moment. No size limit applies here.
std::string readWholeFile(const std::string& path) {
  Handle f{CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) fail("Cannot open file", path);
  std::string out;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f.h, buffer, sizeof buffer, &n, nullptr)) fail("Cannot read file", path);
    if (n == 0) break;
    out.append(buffer, n);
  }
  return out;
}

std::string readRegularFile(const std::string& path, std::size_t limit) {
  // Backup semantics lets a folder be opened, so that it is refused by its kind like the rest.
  Handle f{CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) fail("Cannot open file", path);
  BY_HANDLE_FILE_INFORMATION info{};
  const DWORD type = GetFileType(f.h);
  // Only a disk file that is not a directory passes. If GetFileInformationByHandle fails on a disk
  // handle, the kind chain below names it a folder.
  if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(f.h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    const char* kind = type == FILE_TYPE_PIPE   ? "roura"
                       : type == FILE_TYPE_CHAR ? "zařízení"
                       : type == FILE_TYPE_DISK ? "složka"
                                                : "zvláštní soubor";
    throw FileError("Soubor \"" + path + "\" není obyčejný soubor (je to " + kind + "), nečte se.");
  }
  const auto tooLarge = [&](unsigned long long size) {
    return FileError("Soubor \"" + path + "\" je příliš velký (" + std::to_string(size) + " bajtů, nejvýš " +
                     std::to_string(limit) + "), nečte se.");
  };
  // Joins the two 32-bit halves of the size; for example, high 1 and low 0 give 4294967296 bytes.
  const unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // The size is checked before any read, so an oversized file is refused without reading it. That
  // check also keeps the reserve below within limit.
  if (size > limit) throw tooLarge(size);
  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f.h, buffer, sizeof buffer, &n, nullptr)) fail("Cannot read file", path);
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (out.size() + n > limit) throw tooLarge(out.size() + n);
    out.append(buffer, n);
  }
  return out;
}

// Any attributes count as existing, a folder included. A path whose attributes cannot be read, for
// example because access is denied, reads as missing.
bool fileExists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace dorvik::platform
