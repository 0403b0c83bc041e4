// The Win32 faces of the update's platform parts under Wine, through the cross-built platform_probe.exe:
// the version resource of the cross-built service, WinHTTP downloads from the HTTP peer on 127.0.0.1
// and the process snapshot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "platform/file_append.h"
#include "platform/file_version.h"
#include "tests/support/http_peer.h"
#include "tests/wine/wine_session.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using wine::Outcome;
using wine::quoted;
using wine::WineSession;

const fs::path kWin64 = DORVIK_WIN64_DIR;
const fs::path kProbe = kWin64 / "tests" / "wine" / "platform_probe.exe";
const fs::path kService = kWin64 / "setup" / "dvsc" / "dvsc.exe";

// The same file as Wine's drive Z: names it.
std::string windowsPath(const fs::path& path) {
  // An absolute host path becomes a drive Z: path with backslashes, e.g. /tmp/a/b.exe gives
  // Z:\tmp\a\b.exe.
  std::string text = "Z:" + fs::absolute(path).string();
  for (char& c : text) c = c == '/' ? '\\' : c;
  return text;
}

// Deterministic bytes from a fixed seed, so every run downloads the same body; the high bits of
// each state give every byte value, zero among them, so any text-mode handling on the way would
// alter the file.
std::string binaryBody(std::size_t size) {
  std::string body(size, '\0');
  unsigned state = 777;
  for (char& c : body) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return body;
}

// One Wine session for all cases: each probe run then costs only Wine's start of a program.
class WinePlatform : public ::testing::Test {
 protected:
  // The probe is checked first, then the service; the first non-empty reason wins, and a session
  // is created only when both can run.
  static void SetUpTestSuite() {
    skipReason_ = wine::whyWineCannotRun(kProbe);
    if (skipReason_.empty()) skipReason_ = wine::whyWineCannotRun(kService);
    if (!skipReason_.empty()) return;
    wine_ = new WineSession(fs::path(DORVIK_TEST_BUILD_DIR) / "wine-test" / "wine-prefix");
    wine_->markClean();  // the probe registers nothing
  }
  static void TearDownTestSuite() {
    // Deleting a null pointer does nothing, so a skipped suite needs no check here.
    delete wine_;
    wine_ = nullptr;
  }
  void SetUp() override {
    // The suite-wide reason skips each case separately, since GTEST_SKIP in SetUpTestSuite would
    // not reach the cases.
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
    work_ = fs::path(DORVIK_TEST_BUILD_DIR) / "wine-platform-test";
    // Emptied before each case so that a file left by an earlier case cannot pass for a download.
    fs::remove_all(work_);
    fs::create_directories(work_);
  }

  // Runs the probe in the shared session and returns its exit code and output.
  Outcome probe(const std::string& arguments) const { return wine_->wine(quoted(kProbe.string()) + " " + arguments); }

  static inline WineSession* wine_ = nullptr;
  static inline std::string skipReason_;
  fs::path work_;
};

TEST_F(WinePlatform, VersionResourceOfTheCrossBuiltService) {
  const platform::FileVersion project{DORVIK_VERSION_MAJOR, DORVIK_VERSION_MINOR, DORVIK_VERSION_RELEASE,
                                      DORVIK_VERSION_BUILD};
  const Outcome service = probe("version " + quoted(windowsPath(kService)));
  ASSERT_EQ(service.exitCode, 0) << service.output;
  // The probe prints the version and a newline; the text must match the project's version numbers.
  EXPECT_EQ(service.output, platform::versionText(project) + "\n");
  // A program without a version resource, a text file and a missing file: no version.
  std::ofstream(work_ / "readme.txt") << "text\n";
  for (const fs::path& file : {kProbe, work_ / "readme.txt", work_ / "missing.exe"}) {
    const Outcome none = probe("version " + quoted(windowsPath(file)));
    EXPECT_EQ(none.exitCode, 0) << none.output;
    // A missing version is not an error: the probe exits with 0 and prints only the newline.
    EXPECT_EQ(none.output, "\n") << file;
  }
}

TEST_F(WinePlatform, WinHttpDownloadsWholeFilesAndRefusesEverythingElse) {
  testing::HttpPeer peer;
  // 1.5 MB of binary data, larger than a single read, so the download must be assembled from
  // several parts.
  const std::string program = binaryBody(1'500'000);
  const std::string url = peer.publish("data/vorlak8/uloha.exe", program);
  const fs::path target = work_ / "uloha.exe";
  const Outcome whole = probe("download " + quoted(url) + " " + quoted(windowsPath(target)));
  ASSERT_EQ(whole.exitCode, 0) << whole.output;
  EXPECT_EQ(platform::readWholeFile(target.string()), program);

  peer.truncate("data/vorlak8/uloha.exe");
  const Outcome cut = probe("download " + quoted(url) + " " + quoted(windowsPath(target)));
  // After truncation the same URL must fail with exit 1 rather than leave a short file that counts
  // as success.
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_THAT(cut.output, HasSubstr("error: Incomplete answer from " + url));

  // Never published, so the peer answers 404 and the probe must report status and address.
  const std::string missing = peer.baseUrl() + "/data/vorlak8/dvsc.exe";
  const Outcome notFound = probe("download " + quoted(missing) + " " + quoted(windowsPath(work_ / "dvsc.exe")));
  EXPECT_EQ(notFound.exitCode, 1);
  EXPECT_THAT(notFound.output, HasSubstr("error: HTTP 404 Not Found: " + missing));
}

TEST_F(WinePlatform, WinHttpKeepsFetchesWithinTheirSizeAndTime) {
  testing::HttpPeer peer;
  peer.huge("data/vorlak8/dv.php", 1'500'000'000ull, true);
  peer.huge("unannounced/dv.php", 1'500'000'000ull, false);
  for (const char* path : {"/data/vorlak8/dv.php", "/unannounced/dv.php"}) {
    const Outcome huge = probe("get " + quoted(peer.baseUrl() + path));
    EXPECT_EQ(huge.exitCode, 1) << path;
    // Both variants must stop at the cap of 1048576 bytes, 1024 times 1024, long before the 1.5 GB
    // body arrives.
    EXPECT_THAT(huge.output, HasSubstr("is larger than 1048576 bytes, the most taken")) << path;
  }
  const std::string slow = peer.publish("slow/dv.php", std::string(200, 'v'));
  peer.trickle("slow/dv.php", 2);
  const auto start = std::chrono::steady_clock::now();
  // getwithin 3 sets a 3 s limit; the 30 s bound leaves room for Wine's start of the program while
  // staying far below the trickled body's time.
  const Outcome trickled = probe("getwithin 3 " + quoted(slow));
  // A read that waited for a full buffer would take the whole body's 100 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "the limit did not end the fetch";
  EXPECT_EQ(trickled.exitCode, 1);
  EXPECT_THAT(trickled.output, HasSubstr("error: No complete answer from " + slow + " within 3 s ("));
}

TEST_F(WinePlatform, WinHttpGetSendsTheRequestHeaders) {
  testing::HttpPeer peer;
  const std::string document = "<verze><verzedv>1.00.00.00</verzedv></verze>";
  const Outcome got = probe("get " + quoted(peer.publish("data/vorlak8/dv.php", document)));
  ASSERT_EQ(got.exitCode, 0) << got.output;
  EXPECT_EQ(got.output, document);
  ASSERT_EQ(peer.requests().size(), 1u);
  // The request line must name the path only, not the full address, since no proxy is in play
  // here.
  EXPECT_THAT(peer.requests()[0], StartsWith("GET /data/vorlak8/dv.php HTTP/1.1\r\n"));
  EXPECT_THAT(peer.requests()[0], HasSubstr("\r\nAccept: */*\r\n"));
  EXPECT_THAT(peer.requests()[0], HasSubstr("\r\nContent-Type: text/xml\r\n"));
}

// Without settings of the user's own, WinHTTP's system proxy applies (Wine takes it from
// http_proxy); the peer plays the proxy and records the whole address it was asked for.
TEST_F(WinePlatform, WinHttpGoesThroughTheSystemsProxy) {
  testing::HttpPeer proxy;
  const std::string document = "<verze><verzedv>1.00.00.01</verzedv></verze>";
  proxy.publish("data/vorlak8/dv.php", document);
  const std::string url = "http://update.dorvik.invalid/data/vorlak8/dv.php";
  // no_proxy is set empty so no host is excluded through the environment; the .invalid host cannot
  // resolve, so an answer proves the request went through the proxy.
  const Outcome got = wine_->run("http_proxy=" + proxy.baseUrl() + " no_proxy= wine " + quoted(kProbe.string()) +
                                 " get " + quoted(url));
  ASSERT_EQ(got.exitCode, 0) << got.output;
  EXPECT_EQ(got.output, document);
  ASSERT_EQ(proxy.requests().size(), 1u);
  // Through a proxy the request line carries the whole address, not just the path.
  EXPECT_THAT(proxy.requests()[0], StartsWith("GET http://update.dorvik.invalid"));

  // This computer's own server is reached directly even then.
  testing::HttpPeer local;
  const Outcome direct = wine_->run("http_proxy=" + proxy.baseUrl() + " no_proxy= wine " + quoted(kProbe.string()) +
                                    " get " + quoted(local.publish("dv.php", "direct")));
  ASSERT_EQ(direct.exitCode, 0) << direct.output;
  EXPECT_EQ(direct.output, "direct");
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST_F(WinePlatform, ProcessSnapshotListsTheProbe) {
  const Outcome listed = probe("processes");
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  std::smatch self;
  // Without the multiline flag, ^ matches only at the start of the output, so the probe's own
  // "self <pid>" line must come first.
  ASSERT_TRUE(std::regex_search(listed.output, self, std::regex(R"(^self (\d+)\r?\n)"))) << listed.output;
  // That same pid must appear among the listed processes with the probe's file name.
  EXPECT_THAT(listed.output, HasSubstr("\n" + self[1].str() + " platform_probe.exe\n"));
}

TEST_F(WinePlatform, ConnectedStateAnswers) {
  const Outcome connected = probe("connected");
  EXPECT_EQ(connected.exitCode, 0) << connected.output;
  // Either answer is accepted because the host's network state varies; the case checks only that
  // the query answers.
  EXPECT_THAT(connected.output, ::testing::AnyOf(std::string("1\n"), std::string("0\n")));
}

}  // namespace
}  // namespace dorvik
