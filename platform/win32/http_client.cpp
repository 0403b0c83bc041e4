// Win32 face of the HTTP client: WinHTTP with the user's proxy settings, following redirects (its default).
#include "platform/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/error.h"
#include "platform/win32/win32_util.h"

namespace dorvik::platform {
namespace {

// In get(), request, connection and session are declared in that order and so are destroyed in
// reverse: the request first, the session last.
struct InternetCloser {
  void operator()(HINTERNET h) const noexcept { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// WinHTTP's codes (12001 and up) have their texts in winhttp.dll, not in the system's table.
std::string winHttpErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                 nullptr);
  // When FormatMessageW finds nothing, n is 0 and the text stays empty, so the fixed texts of the
  // switch below take over.
  std::wstring text(buffer != nullptr ? buffer : L"", n);
  if (buffer != nullptr) LocalFree(buffer);
  // Strips the trailing line break, blanks and full stop of a system message, so that " (error N)"
  // can follow the sentence directly.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.')) {
    text.pop_back();
  }
  if (!text.empty()) return fromWide(text) + " (error " + std::to_string(code) + ")";
  // Fixed texts for the codes this file reports most, used when the module lookup gives no text.
  // Every other code goes to systemErrorText.
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "the connection was refused or the server cannot be reached (error 12029)";
    case ERROR_WINHTTP_TIMEOUT:
      return "the operation timed out (error 12002)";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the server name could not be resolved (error 12007)";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection was reset or closed (error 12030)";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "the secure connection failed (error 12175)";
    case ERROR_WINHTTP_INVALID_URL:
      return "the URL is invalid (error 12005)";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "the URL's scheme is not http or https (error 12006)";
    default:
      return systemErrorText(code);
  }
}

bool isLoopback(const std::wstring& host) {
  // Decided by the text of the host alone, without resolving it: "localhost" in any letter case,
  // any host starting with "127.", and the IPv6 loopback with or without brackets.
  return _wcsicmp(host.c_str(), L"localhost") == 0 || host.rfind(L"127.", 0) == 0 || host == L"[::1]" || host == L"::1";
}

// The user's Internet settings, freed when done.
struct UserProxySettings {
  // WinHttpGetIEProxyConfigForCurrentUser leaves these strings for the caller to free with
  // GlobalFree, which the destructor does. Copying is deleted so that each string is freed exactly
  // once.
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  bool read = false;
  // When reading fails, read stays false and both automatic() and fixed() report false.
  UserProxySettings() { read = WinHttpGetIEProxyConfigForCurrentUser(&config) != FALSE; }
  UserProxySettings(const UserProxySettings&) = delete;
  UserProxySettings& operator=(const UserProxySettings&) = delete;
  ~UserProxySettings() {
    for (wchar_t* text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass}) {
      if (text != nullptr) GlobalFree(text);
    }
  }
  bool automatic() const { return read && (config.fAutoDetect || config.lpszAutoConfigUrl != nullptr); }
  bool fixed() const { return read && config.lpszProxy != nullptr; }
};

// A session with the proxy the system names for `host`: none for loopback, the user's fixed proxy
// with its exceptions, else WinHTTP's own machine setting.
HINTERNET openSession(const std::wstring& host, const UserProxySettings& user) {
  if (isLoopback(host)) {
    return WinHttpOpen(L"dorvik", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  }
  // A fixed proxy is named on the session, with the user's exceptions, only when no automatic
  // setting exists. Otherwise the session keeps the default, and chooseAutomaticProxy sets a proxy
  // on the request itself.
  if (user.fixed() && !user.automatic()) {
    return WinHttpOpen(L"dorvik", WINHTTP_ACCESS_TYPE_NAMED_PROXY, user.config.lpszProxy,
                       user.config.lpszProxyBypass != nullptr ? user.config.lpszProxyBypass : WINHTTP_NO_PROXY_BYPASS, 0);
  }
  return WinHttpOpen(L"dorvik", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
}

// With automatic detection or a configuration script in the user's settings, the script names
// the proxy for this address; when none answers, a fixed proxy set beside it still applies.
void chooseAutomaticProxy(HINTERNET session, HINTERNET request, const std::wstring& url, const std::wstring& host,
                          const UserProxySettings& user) {
  if (isLoopback(host) || !user.automatic()) return;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  // A configuration script's URL takes precedence over detection. Detection, when used, may ask
  // both DHCP and DNS.
  options.dwFlags = user.config.lpszAutoConfigUrl != nullptr ? WINHTTP_AUTOPROXY_CONFIG_URL : WINHTTP_AUTOPROXY_AUTO_DETECT;
  options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  options.lpszAutoConfigUrl = user.config.lpszAutoConfigUrl;
  // Lets WinHTTP answer an authentication challenge with the logon credentials while it fetches
  // the configuration script.
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO found{};
  if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &found)) {
    WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &found, sizeof found);
    // WinHttpGetProxyForUrl allocates the found strings; they are freed with GlobalFree once the
    // option is set.
    if (found.lpszProxy != nullptr) GlobalFree(found.lpszProxy);
    if (found.lpszProxyBypass != nullptr) GlobalFree(found.lpszProxyBypass);
  } else if (user.fixed()) {
    WINHTTP_PROXY_INFO fixed{WINHTTP_ACCESS_TYPE_NAMED_PROXY, user.config.lpszProxy, user.config.lpszProxyBypass};
    WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &fixed, sizeof fixed);
  }
}

std::wstring queryHeader(HINTERNET request, DWORD info) {
  DWORD size = 0;
  // A first call without a buffer only reports the size in bytes. Any error other than
  // ERROR_INSUFFICIENT_BUFFER means the header is absent, and the function returns an empty
  // string.
  WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return L"";
  // One extra wchar_t holds the terminator. After the second call, size counts the bytes without
  // it, so the resize drops the spare.
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return L"";
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

// Lets the next wait of `request` last no longer than what is left of the fetch's time.
void boundWait(HINTERNET request, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Clamped to 1..60000 ms, so the value never reaches zero or below once the deadline has passed,
  // and never exceeds the session's 60 s wait. For example, 250 ms left gives 250; five minutes
  // left give 60000.
  DWORD ms = static_cast<DWORD>(std::clamp<long long>(left.count(), 1, 60'000));
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &ms, sizeof ms);
}

void get(const std::string& url, const std::vector<HttpHeader>& headers, const HttpLimits& limits,
         const std::function<void(const char*, std::size_t)>& sink) {
  // The whole fetch, from this call to the last byte read, must finish by this instant.
  const auto deadline = std::chrono::steady_clock::now() + limits.whole;
  const auto pastDeadline = [&] { return std::chrono::steady_clock::now() >= deadline; };
  const std::wstring wideUrl = toWide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Lengths of -1 make WinHttpCrackUrl point into wideUrl instead of copying, so host and path are
  // built from those pointers and lengths while wideUrl is alive.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts)) {
    throw Error("Cannot download " + url + ": " + winHttpErrorText(GetLastError()));
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    throw Error("Cannot download " + url + ": only http and https are supported");
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";
  const std::string where = fromWide(host) + ":" + std::to_string(parts.nPort);

  // Read once per fetch and shared by openSession and chooseAutomaticProxy, so both judge the same
  // settings.
  const UserProxySettings user;
  const Internet session(openSession(host, user));
  if (!session) throw Error("Cannot download " + url + ": " + winHttpErrorText(GetLastError()));
  // Resolve and connect within 30 s; a send or a read that waits 60 s for a byte ends the transfer.
  WinHttpSetTimeouts(session.get(), 30'000, 30'000, 60'000, 60'000);
  const Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) throw Error("Cannot connect to " + where + ": " + winHttpErrorText(GetLastError()));
  const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  const Internet request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request) throw Error("Cannot download " + url + ": " + winHttpErrorText(GetLastError()));
  chooseAutomaticProxy(session.get(), request.get(), wideUrl, host, user);
  for (const HttpHeader& h : headers) {
    const std::wstring line = toWide(h.name + ": " + h.value);
    // ADD together with REPLACE puts the caller's header in place of one of the same name or adds
    // it when none exists.
    if (!WinHttpAddRequestHeaders(request.get(), line.c_str(), static_cast<DWORD>(line.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      throw Error("Cannot download " + url + ": header " + h.name + ": " + winHttpErrorText(GetLastError()));
    }
  }
  // Set before sending, so the wait for the response headers also ends at the fetch's deadline.
  boundWait(request.get(), deadline);
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    const DWORD code = GetLastError();
    // A timeout counts as too slow only once the whole deadline has passed. Before that it comes
    // from a connect or wait limit and is reported below as a connection failure.
    if (code == ERROR_WINHTTP_TIMEOUT && pastDeadline()) throw Error(tooSlowText(url, limits.whole, 0));
    if (code == ERROR_WINHTTP_CANNOT_CONNECT || code == ERROR_WINHTTP_NAME_NOT_RESOLVED ||
        code == ERROR_WINHTTP_TIMEOUT) {
      throw Error("Cannot connect to " + where + ": " + winHttpErrorText(code));
    }
    throw Error("Cannot download " + url + ": " + winHttpErrorText(code));
  }

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    throw Error("Cannot download " + url + ": no status in the answer");
  }
  // Only 200 is accepted. Redirects were already followed, so any other final status, 204 and 206
  // included, throws with its reason phrase.
  if (status != 200) {
    const std::string reason = fromWide(queryHeader(request.get(), WINHTTP_QUERY_STATUS_TEXT));
    throw Error("HTTP " + std::to_string(status) + (reason.empty() ? "" : " " + reason) + ": " + url);
  }
  // WinHTTP ends the body quietly when the connection closes early; the announced length tells.
  const std::wstring lengthText = queryHeader(request.get(), WINHTTP_QUERY_CONTENT_LENGTH);
  // -1 marks an unknown length, and progress receives that same -1.
  const long long announced = lengthText.empty() ? -1 : _wtoi64(lengthText.c_str());
  // An announced length over the limit is refused before any of the body is read.
  if (announced >= 0 && static_cast<unsigned long long>(announced) > limits.maxBytes) {
    throw Error(tooLargeText(url, limits.maxBytes));
  }

  unsigned long long received = 0;
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    // Asked before every read, the first time with 0 bytes received. Returning false ends the
    // fetch with HttpCancelled.
    if (limits.progress && !limits.progress(received, announced)) {
      throw HttpCancelled("The download of " + url + " was cancelled");
    }
    if (pastDeadline()) throw Error(tooSlowText(url, limits.whole, received));
    boundWait(request.get(), deadline);
    // Asking what has arrived first keeps a read from waiting for a full buffer, which a
    // trickling server would stretch past every limit.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.get(), &available)) {
      const DWORD code = GetLastError();
      if (code == ERROR_WINHTTP_TIMEOUT && pastDeadline()) throw Error(tooSlowText(url, limits.whole, received));
      throw Error("Incomplete answer from " + url + ": " + winHttpErrorText(code) + " after " + std::to_string(received) +
                  " bytes");
    }
    // Nothing more available means the body has ended.
    if (available == 0) break;
    DWORD got = 0;
    // Reads no more than has arrived and no more than the 64 KiB buffer holds.
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(available, buffer.size()));
    if (!WinHttpReadData(request.get(), buffer.data(), wanted, &got)) {
      const DWORD code = GetLastError();
      if (code == ERROR_WINHTTP_TIMEOUT && pastDeadline()) throw Error(tooSlowText(url, limits.whole, received));
      throw Error("Incomplete answer from " + url + ": " + winHttpErrorText(code) + " after " + std::to_string(received) +
                  " bytes");
    }
    if (got == 0) break;
    received += got;
    // Checked before sink, so the chunk that crosses the limit never reaches the caller. For
    // example, with maxBytes 100 and two 60-byte chunks, the second makes 120 and throws with only
    // 60 bytes delivered.
    if (received > limits.maxBytes) throw Error(tooLargeText(url, limits.maxBytes));
    sink(buffer.data(), got);
  }
  // For example, an announced 1000 bytes with only 400 received throws here, because the closed
  // connection ended the read loop quietly.
  if (announced >= 0 && received != static_cast<unsigned long long>(announced)) {
    throw Error("Incomplete answer from " + url + ": the connection closed after " + std::to_string(received) +
                " bytes of " + std::to_string(announced));
  }
}

}  // namespace

// Holds the whole body in memory; limits.maxBytes bounds its size.
std::string httpGet(const std::string& url, const std::vector<HttpHeader>& headers, const HttpLimits& limits) {
  std::string body;
  get(url, headers, limits, [&body](const char* data, std::size_t n) { body.append(data, n); });
  return body;
}

void httpDownload(const std::string& url, const std::string& path, const HttpLimits& limits) {
  // "wb" truncates an existing file. If get() throws, the deleter closes the file and whatever was
  // written stays in it.
  std::unique_ptr<std::FILE, FileCloser> file(_wfopen(toWide(path).c_str(), L"wb"));
  if (!file) throw FileError("Cannot create " + path + ": " + std::strerror(errno));
  get(url, {}, limits, [&](const char* data, std::size_t n) {
    if (std::fwrite(data, 1, n, file.get()) != n) throw FileError("Cannot write " + path);
  });
  // release() hands the FILE to fclose so that its result can be checked; a failure while flushing
  // at close then reports as a write error. The deleter no longer owns the FILE, so it is closed
  // only once.
  if (std::fclose(file.release()) != 0) throw FileError("Cannot write " + path);
}

}  // namespace dorvik::platform
