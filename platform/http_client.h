// HTTP(S) GET into memory or into a file. Success means exactly one thing: the function returned.
// A status other than 200 (after following redirects), a failed connection or a body shorter than
// its Content-Length throws dorvik::Error, so an error page or a cut-off file never counts as a download.
//
// Connections: 30 s to connect; a transfer slower than 1 byte/s for 60 s is abandoned, and so is one
// that goes on past its overall time limit or grows past its size limit (HttpLimits). The system's
// proxy settings apply (on POSIX the environment: http_proxy, https_proxy, all_proxy, no_proxy; on
// Windows the user's Internet settings, else WinHTTP's own), except for loopback addresses, which
// are always reached directly.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace dorvik::platform {

struct HttpHeader {
  std::string name, value;
};

// How far one fetch may go. A server that trickles or sends without end must
// not hold the caller for ever, nor fill its memory or disk.
struct HttpLimits {
  std::uint64_t maxBytes = 200ull << 20;  // the body; a larger one (announced or received) fails
  std::chrono::seconds whole{1800};       // the whole fetch, connecting included
  // Called as the body arrives with the bytes so far and the announced total
  // (-1 when unknown), on the fetching thread; returning false cancels the fetch.
  std::function<bool(std::uint64_t received, std::int64_t total)> progress;
};

// A version document is small, and a check must not take long.
inline HttpLimits documentLimits() {
  HttpLimits limits;
  limits.maxBytes = 1ull << 20;
  limits.whole = std::chrono::seconds(60);
  return limits;
}

// The fetch was cancelled through HttpLimits::progress.
class HttpCancelled : public Error {
 public:
  using Error::Error;
};

// GET into memory, within documentLimits() unless told otherwise. Messages say what failed:
// "Cannot connect to 127.0.0.1:8080: Connection refused", "HTTP 404 Not Found: <url>",
// "Incomplete answer from <url>: ...", "The answer from <url> is larger than 1048576 bytes",
// "No complete answer from <url> within 60 s (... bytes received)".
std::string httpGet(const std::string& url, const std::vector<HttpHeader>& headers = {},
                    const HttpLimits& limits = documentLimits());

// GET into the file at `path` (created or truncated), within the default HttpLimits unless told
// otherwise. Same failures; on failure the file's content is unspecified and the caller removes it.
void httpDownload(const std::string& url, const std::string& path, const HttpLimits& limits = {});

// The messages of the two limits, the same on every system.
std::string tooLargeText(const std::string& url, std::uint64_t limit);
std::string tooSlowText(const std::string& url, std::chrono::seconds limit, std::uint64_t received);

}  // namespace dorvik::platform
