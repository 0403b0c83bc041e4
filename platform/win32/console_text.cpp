// Win32 face of the console text: the UTF-16 command line, WriteConsoleW, and code pages for redirected output.
#include "platform/console_text.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "platform/win32/win32_util.h"

namespace dorvik::platform {
namespace {

// Lone LF becomes CR LF, as Windows text files and pipes expect; CR LF stays.
std::string withCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string inCodePage(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return {};
  // UTF-8 and UTF-7 refuse a default character; other pages put "?" for what they lack.
  const int n = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return fromWide(wide);  // a page the system does not know: UTF-8 at least keeps the text
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

void writeToConsole(HANDLE console, const std::wstring& wide) {
  // In pieces: old consoles refuse one large write.
  constexpr std::size_t kPiece = 8192;
  std::size_t at = 0;
  while (at < wide.size()) {
    std::size_t take = std::min(kPiece, wide.size() - at);
    // Never split a surrogate pair.
    if (at + take < wide.size() && take > 1 && wide[at + take - 1] >= 0xD800 && wide[at + take - 1] <= 0xDBFF) --take;
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(take), &written, nullptr) || written == 0) return;
    at += written;
  }
}

void writeToFile(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace

std::vector<std::string> programArguments(int, char**) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return {};
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(fromWide(words[i]));
  LocalFree(words);
  return arguments;
}

void writeConsoleText(ConsoleChannel channel, std::string_view utf8) {
  if (utf8.empty()) return;
  const HANDLE h = GetStdHandle(channel == ConsoleChannel::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  const std::wstring wide = toWide(withCrLf(utf8));
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    writeToConsole(h, wide);
    return;
  }
  UINT codePage = CP_UTF8;
  if (channel == ConsoleChannel::error) {
    codePage = GetOEMCP();
  } else if (const UINT console = GetConsoleOutputCP(); console != 0) {
    codePage = console;
  }
  writeToFile(h, inCodePage(wide, codePage));
}

}  // namespace dorvik::platform
