// httpGet and httpDownload against the HTTP peer on 127.0.0.1: whole bodies, the request headers,
// and every way a download can fail without counting as one.
#include "platform/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/file_append.h"
#include "tests/common/closed_port.h"
#include "tests/common/temp_folder.h"
#include "tests/support/http_peer.h"

namespace dorvik::platform {
namespace {

// The error_code overload of file_size does not throw, so a missing or unreadable file counts as 0
// bytes and passes the size check at the end of the limits test.
std::uintmax_t fileSize(const std::string& path) {
  std::error_code ignored;
  const auto size = std::filesystem::file_size(path, ignored);
  return ignored ? 0 : size;
}

using ::testing::HasSubstr;

// Bytes of every value, including NUL and CR LF, so that no text handling can pass unnoticed.
std::string binaryBody(std::size_t size) {
  std::string body(size, '\0');
  // A fixed seed gives the same bytes on every run. Unsigned arithmetic wraps modulo 2^32, and the
  // char cast keeps bits 16 to 23 of the state, so every byte value turns up.
  unsigned state = 12345;
  for (char& c : body) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return body;
}

// Each test gets its own peer and temporary folder, so published paths, recorded requests and
// files never carry over between tests.
class HttpClient : public ::testing::Test {
 protected:
  testing::HttpPeer peer_;
  testing::TempFolder temp_;
};

TEST_F(HttpClient, GetReturnsTheWholeBodyAndSendsTheRequestHeaders) {
  // The CR LF and the non-ASCII UTF-8 text must come back byte for byte.
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<verze><verzedv>1.00.00.01</verzedv><popis>Nová verze</popis></verze>";
  const std::string url = peer_.publish("data/vorlak8/dv.php", document);
  EXPECT_EQ(httpGet(url, {{"Accept", "*/*"}, {"Content-Type", "text/xml"}}), document);
  // ASSERT rather than EXPECT, because the lines below index requests()[0].
  ASSERT_EQ(peer_.requests().size(), 1u);
  const std::string request = peer_.requests()[0];
  // The origin-form request line (path only) shows that the request went to the server directly;
  // compare the proxy test below.
  EXPECT_THAT(request, HasSubstr("GET /data/vorlak8/dv.php HTTP/1.1\r\n"));
  EXPECT_THAT(request, HasSubstr("\r\nAccept: */*\r\n"));
  EXPECT_THAT(request, HasSubstr("\r\nContent-Type: text/xml\r\n"));
}

TEST_F(HttpClient, GetOfBinaryAndEmptyBodies) {
  const std::string binary = binaryBody(300'000);
  EXPECT_EQ(httpGet(peer_.publish("binary", binary)), binary);
  // An empty body is a successful download and must return "", not throw.
  EXPECT_EQ(httpGet(peer_.publish("empty", "")), "");
}

TEST_F(HttpClient, DownloadReplacesTheFileWithTheWholeBody) {
  const std::string program = binaryBody(2'000'000);
  const std::string url = peer_.publish("data/vorlak8/uloha.exe", program);
  const std::string target = temp_ / "uloha.exe";
  // The old file is 3,000,000 bytes and the new body 2,000,000. Without truncation, 1,000,000 'x'
  // bytes would remain after the program.
  std::ofstream(target, std::ios::binary) << std::string(3'000'000, 'x');  // an older, longer file
  httpDownload(url, target);
  EXPECT_EQ(readWholeFile(target), program);
}

TEST_F(HttpClient, RedirectsAreFollowedToTheFile) {
  peer_.publish("new/uloha.exe", "program");
  // Both calls must return the body at the redirect's target, not the redirect answer itself.
  peer_.redirect("data/vorlak8/uloha.exe", "/new/uloha.exe");
  EXPECT_EQ(httpGet(peer_.baseUrl() + "/data/vorlak8/uloha.exe"), "program");
  httpDownload(peer_.baseUrl() + "/data/vorlak8/uloha.exe", temp_ / "uloha.exe");
  EXPECT_EQ(readWholeFile(temp_ / "uloha.exe"), "program");
}

// Each failure is an Error from both calls, whose message says what failed.
TEST_F(HttpClient, FailuresThrowAndSayWhy) {
  // Nothing listens on this port, which gives the "server down" case.
  const int closed = testing::closedPort();
  peer_.publish("error/page", "the file itself is fine");
  // The page has a real body but is answered with status 500, so receiving a body must still not
  // count as success.
  peer_.answerWithStatus("error/page", 500);
  peer_.publish("cut/uloha.exe", binaryBody(100'000));
  // The body arrives shorter than announced, which must be reported as "Incomplete answer".
  peer_.truncate("cut/uloha.exe");
  peer_.publish("plain", "served over plain HTTP");
  struct Case {
    const char* what;
    std::string url;
    std::string message;
  };
  const Case cases[] = {
      {"missing file", peer_.baseUrl() + "/data/vorlak8/missing.exe",
       "HTTP 404 Not Found: " + peer_.baseUrl() + "/data/vorlak8/missing.exe"},
      {"error status", peer_.baseUrl() + "/error/page", "HTTP 500 Internal Server Error"},
      {"truncated body", peer_.baseUrl() + "/cut/uloha.exe", "Incomplete answer from " + peer_.baseUrl()},
      {"server down", "http://127.0.0.1:" + std::to_string(closed) + "/dv.php",
       "Cannot connect to 127.0.0.1:" + std::to_string(closed) + ": Connection refused"},
      {"https against a plain server", "https://127.0.0.1:" + std::to_string(peer_.port()) + "/plain",
       "Cannot download https://127.0.0.1:"},
      {"not http", "ftp://127.0.0.1:" + std::to_string(peer_.port()) + "/plain", "Cannot download ftp://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both functions run for every case, so httpGet and httpDownload must classify each failure
    // the same way.
    const std::function<void()> calls[] = {[&] { httpGet(c.url); }, [&] { httpDownload(c.url, temp_ / "download"); }};
    for (const auto& call : calls) {
      try {
        call();
        // This is reached only if the call returned. A return means success, which none of these
        // cases may produce.
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.message));
      }
    }
  }
}

// A version document of 1.5 GB once took the setup tool to 12 GB of memory; a server sending 2 bytes
// a second kept a fetch alive for ever.
TEST_F(HttpClient, SizeAndTimeLimitsEndFetchesThatWouldNotEnd) {
  // As the case names say, the first body announces its 1.5 GB size and the second does not. Both
  // must stop at the 1 MiB document limit.
  peer_.huge("data/vorlak8/dv.php", 1'500'000'000ull, true);
  peer_.huge("unannounced/dv.php", 1'500'000'000ull, false);
  peer_.publish("slow/dv.php", std::string(200, 'v'));
  peer_.trickle("slow/dv.php", 2);
  HttpLimits quick = documentLimits();
  // Three seconds keep the test short. The whole-fetch limit ends the trickle long before the 60 s
  // stall rule would, so the expected text is the "within 3 s" one.
  quick.whole = std::chrono::seconds(3);
  struct Case {
    const char* what;
    std::string url;
    HttpLimits limits;
    std::string message;
  };
  const Case cases[] = {
      {"huge, announced", peer_.baseUrl() + "/data/vorlak8/dv.php", documentLimits(),
       "is larger than 1048576 bytes, the most taken"},
      {"huge, unannounced", peer_.baseUrl() + "/unannounced/dv.php", documentLimits(),
       "is larger than 1048576 bytes, the most taken"},
      {"trickling", peer_.baseUrl() + "/slow/dv.php", quick,
       "No complete answer from " + peer_.baseUrl() + "/slow/dv.php within 3 s ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::function<void()> calls[] = {[&] { httpGet(c.url, {}, c.limits); },
                                           [&] { httpDownload(c.url, temp_ / "download", c.limits); }};
    for (const auto& call : calls) {
      const auto start = std::chrono::steady_clock::now();
      try {
        call();
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.message));
      }
      // 30 s is far above every limit used here. Reaching it would mean the huge bodies were read
      // in full or the trickle was waited out.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "nothing waits past its limit";
    }
  }
  // The file holds whatever the last download left. 1 << 20 is 1,048,576 bytes, the maxBytes of
  // documentLimits().
  EXPECT_LE(fileSize(temp_ / "download"), 1u << 20) << "no more than the limit reached the disk";
}

TEST_F(HttpClient, ProgressIsReportedAndCancelsTheDownload) {
  const std::string url = peer_.publish("data/vorlak8/uloha.exe", binaryBody(3'000'000));
  std::uint64_t seen = 0;
  std::int64_t total = 0;
  HttpLimits watched;
  // Only the last call's values are kept. After a complete download they must equal the whole
  // size, and the total shows that the length was announced.
  watched.progress = [&](std::uint64_t received, std::int64_t announced) {
    seen = received;
    total = announced;
    return true;
  };
  httpDownload(url, temp_ / "whole", watched);
  EXPECT_EQ(seen, 3'000'000u);
  EXPECT_EQ(total, 3'000'000);

  // Slowing the same file gives progress several calls before the body ends, so the cancellation
  // lands mid-transfer.
  peer_.trickle("data/vorlak8/uloha.exe", 10'000);
  HttpLimits cancelled;
  // The callback returns false once 20,000 bytes have arrived. The result must be HttpCancelled
  // specifically, not just any Error.
  cancelled.progress = [](std::uint64_t received, std::int64_t) { return received < 20'000; };
  EXPECT_THROW(httpDownload(url, temp_ / "cancelled", cancelled), HttpCancelled);
}

TEST_F(HttpClient, DownloadIntoAMissingFolderIsAFileError) {
  const std::string url = peer_.publish("uloha.exe", "program");
  // A local file that cannot be created throws FileError, which keeps it apart from network
  // failures.
  EXPECT_THROW(httpDownload(url, temp_ / "no-such-folder/uloha.exe"), FileError);
}

// Sets an environment variable for the life of the object, restoring the old value after.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    // The old value is copied here, because a later setenv may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    // A variable that was unset is unset again rather than left empty, since an empty value and an
    // absent one can differ to the client.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // The name is not owned by this object. The callers pass string literals, which outlive it.
  const char* name_;
  std::optional<std::string> old_;
};

// A shop behind a proxy: the request goes to the proxy with the whole address (the peer
// serves such a request like any other and records its request line).
TEST_F(HttpClient, TheEnvironmentsProxyCarriesTheRequest) {
  const std::string document = "<verze><verzedv>1.00.00.01</verzedv></verze>";
  peer_.publish("data/vorlak8/dv.php", document);
  // no_proxy is emptied so that an inherited value cannot exclude the host. An .invalid name never
  // resolves, so the document can only come through the proxy.
  ScopedEnvironment proxy("http_proxy", peer_.baseUrl());
  ScopedEnvironment noProxy("no_proxy", "");
  EXPECT_EQ(httpGet("http://update.dorvik.invalid/data/vorlak8/dv.php"), document);
  ASSERT_EQ(peer_.requests().size(), 1u);
  // The absolute-form request line proves the request was sent as a proxy request.
  EXPECT_THAT(peer_.requests()[0], HasSubstr("GET http://update.dorvik.invalid/data/vorlak8/dv.php HTTP/1.1\r\n"));
}

// A proxy set for the shop must not swallow this computer's own servers.
TEST_F(HttpClient, LoopbackIsNeverSentThroughAProxy) {
  // Anything sent through this proxy fails to connect, so each successful fetch below proves a
  // direct connection.
  const std::string deadProxy = "http://127.0.0.1:" + std::to_string(testing::closedPort());
  ScopedEnvironment proxy("http_proxy", deadProxy);
  ScopedEnvironment allProxy("all_proxy", deadProxy);
  // no_proxy names only an unrelated host, so the client's own loopback rule has to bypass the
  // proxy, not no_proxy.
  ScopedEnvironment noProxy("no_proxy", "example.invalid");
  const std::string url = peer_.publish("dv.php", "direct");
  EXPECT_EQ(httpGet(url), "direct");
  const std::string localhost = "http://localhost:" + std::to_string(peer_.port()) + "/dv.php";
  EXPECT_EQ(httpGet(localhost), "direct");
  EXPECT_THAT(peer_.requests()[0], HasSubstr("GET /dv.php HTTP/1.1\r\n"));
}

}  // namespace
}  // namespace dorvik::platform
