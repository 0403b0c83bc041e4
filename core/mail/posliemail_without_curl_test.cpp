// A computer without libcurl: this test program names a library file that does not exist, so
// every mail fails with a text that says so, and nothing crashes or reaches the server.
#include <gtest/gtest.h>

#include <chrono>

#include "core/mail/send_mail.h"
#include "core/mail/smtp_peer_test_support.h"
#include "core/mail/smtp_session.h"
#include "platform/curl_library.h"
#include "platform/http_client.h"

namespace dorvik::platform {
// Linked instead of the programs' name (platform/posix/curl_soname.cpp).
extern const char* const kCurlSoname;
const char* const kCurlSoname = "libcurl-not-installed.so.4";
}  // namespace dorvik::platform

namespace dorvik {
namespace {

using namespace std::chrono_literals;

const std::string kMissing =
    "The mail and download library libcurl-not-installed.so.4 cannot be loaded: libcurl-not-installed.so.4: "
    "cannot open shared object file: No such file or directory";

TEST(WithoutCurl, EveryMailFailsWithTheReasonAndTheServerSeesNothing) {
  EXPECT_EQ(platform::curlLibraryError(), kMissing);
  test::SmtpPeer peer;
  MailRequest r;
  r.host = "127.0.0.1";
  r.port = "465";
  r.user = "uzivatel";
  r.password = "heslo";
  r.fromAddress = "servis@dorvik.cz";
  r.recipients = "jan@firma.cz";
  r.subject = "servis 1";
  r.body = "text";
  const MailTransport transport{{peer.plainPort(), peer.tlsPort()}, {1000ms, 1000ms, 1s, 5000ms}};
  SmtpSession session;
  for (SmtpSession* s : {static_cast<SmtpSession*>(nullptr), &session, &session}) {
    MailReport report;
    EXPECT_EQ(sendMail(r, transport, &report, s), kMissing);
    EXPECT_FALSE(report.silence.silent);
  }
  r.user.clear();  // no login check first: straight to the transfer
  EXPECT_EQ(sendMail(r, transport, nullptr, &session), kMissing);
  EXPECT_TRUE(peer.connections().empty());
}

TEST(WithoutCurl, ADownloadFailsWithTheReason) {
  try {
    platform::httpGet("http://127.0.0.1:9/dv.php", {}, platform::HttpLimits{});
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), kMissing);
  }
}

}  // namespace
}  // namespace dorvik
