// The mails of one SmtpSession against the SMTP peer: one connection, each mail its own transaction,
// servers that hang up, and refusals that spoil nothing for the next mail.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/mail/send_mail.h"
#include "core/mail/smtp_peer_test_support.h"
#include "core/mail/smtp_session.h"

namespace dorvik {
namespace {

using test::PeerOptions;
using test::SmtpPeer;
using namespace std::chrono_literals;

MailRequest mail(int n, std::string recipients = "jan@firma.cz;eva@firma.cz;") {
  MailRequest r;
  r.host = "127.0.0.1";
  r.port = "465";
  r.user = "uzivatel";
  r.password = "heslo";
  r.fromName = "Servis";
  r.fromAddress = "servis@dorvik.cz";
  r.recipients = std::move(recipients);
  r.subject = "servis " + std::to_string(n);
  r.body = "Zak\xC3\xA1zka " + std::to_string(n) + "\r\ndruh\xC3\xBD \xC5\x99\xC3\xA1\x64\x65k.";
  return r;
}

MailTransport to(const SmtpPeer& peer) { return {{peer.plainPort(), peer.tlsPort()}, {5000ms, 5000ms, 5s, 20000ms}}; }

// Every mail arrived whole and on its own: its subject, its text, its recipients, no defects.
void expectDelivered(const SmtpPeer& peer, const std::vector<int>& numbers, const std::string& rcptCount = "2") {
  ASSERT_EQ(peer.messageCount(), static_cast<int>(numbers.size()));
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    auto m = peer.message(static_cast<int>(i + 1));
    SCOPED_TRACE("message " + std::to_string(i + 1));
    EXPECT_EQ(m["header.subject"], "servis " + std::to_string(numbers[i]));
    EXPECT_EQ(m["part.1.text"], mail(numbers[i]).body);
    EXPECT_EQ(m["rcpt_count"], rcptCount);
    EXPECT_EQ(m["defects"], "0");
    EXPECT_EQ(m["mail_options"], "SIZE=" + m["size"]) << "each transaction declares its own size";
    ids.push_back(m["header.message-id"]);
  }
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_NE(ids[i], ids[i - 1]);
}

TEST(SmtpSessionMails, ShareOneConnectionEachInItsOwnTransaction) {
  struct Case {
    const char* what;
    bool tlsServed;
    std::vector<std::string> sessions;
  };
  const std::string three = " MAIL RCPT RCPT DATA MAIL RCPT RCPT DATA MAIL RCPT RCPT DATA QUIT";
  const Case cases[] = {
      {"implicit TLS", true, {"tls EHLO AUTH QUIT", "tls EHLO AUTH" + three}},
      {"plain after the TLS port refused", false, {"plain EHLO AUTH QUIT", "plain EHLO AUTH" + three}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpPeer peer;
    MailTransport t = to(peer);
    if (!c.tlsServed) t.ports.port465 = test::closedPort();
    {
      SmtpSession session;
      for (int n = 1; n <= 3; ++n) {
        auto r = mail(n);
        if (!c.tlsServed) r.port = "25";
        EXPECT_EQ(sendMail(r, t, nullptr, &session), "") << n;
      }
      expectDelivered(peer, {1, 2, 3});
      EXPECT_EQ(peer.connections().size(), 2u) << "the login's own connection and the mails' one, still open";
    }
    EXPECT_EQ(peer.sessions(), c.sessions) << "QUIT once, when the session ends";
  }
}

// A server that ends the connection itself, right after a message or at its
// limit of messages (421 to the next MAIL): the next mail connects anew.
TEST(SmtpSessionMails, AServerThatHangsUpGetsEveryMail) {
  struct Case {
    const char* what;
    PeerOptions options;
    std::size_t connections;  // the login's, then the mails'
  };
  PeerOptions afterEach, afterTwo;
  afterEach.closeAfterMessage = true;
  afterTwo.messagesPerConnection = 2;
  const Case cases[] = {
      {"closes after each message", afterEach, 1 + 5},
      {"421 after two messages", afterTwo, 1 + 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpPeer peer(c.options);
    SmtpSession session;
    const MailTransport t = to(peer);
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(sendMail(mail(n), t, nullptr, &session), "") << n;
    expectDelivered(peer, {1, 2, 3, 4, 5});
    EXPECT_EQ(peer.connections().size(), c.connections);
  }
}

// Only a kept connection is tried again: a new one that the server closes (421) is the mail's failure.
TEST(SmtpSessionMails, ANewConnectionRefusedWith421IsNotTriedAgain) {
  PeerOptions busy;
  busy.busy = true;
  SmtpPeer peer(busy);
  SmtpSession session;
  auto r = mail(1);
  r.user.clear();
  const std::string result = sendMail(r, to(peer), nullptr, &session);
  EXPECT_EQ(result.rfind("MAIL failed: 421", 0), 0u) << result;
  EXPECT_EQ(peer.connections(), std::vector<std::string>{"tls"});
  EXPECT_EQ(peer.messageCount(), 0);
}

// A mail the server refuses costs only that mail: the same text as without a
// session, and the next mail goes out in a transaction of its own.
TEST(SmtpSessionMails, ARefusedMailDoesNotSpoilTheNext) {
  struct Case {
    const char* what;
    PeerOptions options;
    MailRequest refused;
  };
  PeerOptions rejectEva, rejectSender, small, rejectContent;
  rejectEva.rejectRecipient = "eva@firma.cz";
  rejectSender.rejectSender = "jiny@dorvik.cz";
  small.sizeLimit = 4000;
  rejectContent.rejectSubject = "servis 2";
  MailRequest fromOther = mail(2, "jan@firma.cz;"), tooLarge = mail(2, "jan@firma.cz;");
  fromOther.fromAddress = "jiny@dorvik.cz";
  tooLarge.body = std::string(3000, 'x');
  const Case cases[] = {
      {"every recipient refused", rejectEva, mail(2, "eva@firma.cz;")},
      {"sender refused", rejectSender, fromOther},
      {"too large", small, tooLarge},
      {"content refused after DATA", rejectContent, mail(2, "jan@firma.cz;")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected;
    {
      SmtpPeer alone(c.options);
      expected = sendMail(c.refused, to(alone));
      ASSERT_NE(expected, "");
    }
    SmtpPeer peer(c.options);
    const MailTransport t = to(peer);
    SmtpSession session;
    EXPECT_EQ(sendMail(mail(1, "jan@firma.cz;"), t, nullptr, &session), "");
    EXPECT_EQ(sendMail(c.refused, t, nullptr, &session), expected);
    EXPECT_EQ(sendMail(mail(3, "jan@firma.cz;"), t, nullptr, &session), "");
    expectDelivered(peer, {1, 3}, "1");
  }
}

// A server that stops answering is not waited for twice: the connection that
// timed out is dropped without QUIT (in a message the server has not
// confirmed, QUIT would be read as part of it), so ending the session costs
// nothing more. The peer stays silent far longer than the test runs.
TEST(SmtpSessionSilence, AConnectionThatTimedOutIsDroppedWithoutQuit) {
  struct Case {
    const char* stall;
    std::string sessions;  // the verbs the peer received on the mail's connection
  };
  const Case cases[] = {
      {"MAIL", "tls EHLO MAIL"},
      {"RCPT", "tls EHLO MAIL RCPT"},
      {"DATA", "tls EHLO MAIL RCPT RCPT DATA"},  // the message arrived and was never confirmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stall);
    PeerOptions o;
    o.stallCommand = c.stall;
    SmtpPeer peer(o);
    MailTransport t = to(peer);
    t.timeouts = {5000ms, 500ms, 1s, 60000ms};
    auto r = mail(1);
    r.user.clear();
    MailReport report;
    const auto start = std::chrono::steady_clock::now();
    {
      SmtpSession session;
      EXPECT_EQ(sendMail(r, t, &report, &session).rfind("Timed out: no reply to ", 0), 0u);
      EXPECT_TRUE(report.silence.silent);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "nothing waited for the stalled server after the time-out";
    EXPECT_EQ(peer.sessions(), std::vector<std::string>{c.sessions});
    EXPECT_EQ(peer.messageCount(), 0);
  }
}

// A server that takes the mails and never answers QUIT holds the caller a few
// seconds, not a reply's time-out, wherever QUIT is sent: after the login
// check, after a single mail, at the end of a session.
TEST(SmtpSessionSilence, AnUnansweredQuitIsWaitedForAFewSecondsOnly) {
  struct Case {
    const char* what;
    bool login, session;
    std::vector<std::string> sessions;
  };
  const Case cases[] = {
      {"one mail", false, false, {"tls EHLO MAIL RCPT RCPT DATA QUIT"}},
      {"a session of two mails", false, true, {"tls EHLO MAIL RCPT RCPT DATA MAIL RCPT RCPT DATA QUIT"}},
      {"one mail after the login check", true, false, {"tls EHLO AUTH QUIT", "tls EHLO AUTH MAIL RCPT RCPT DATA QUIT"}},
  };
  PeerOptions o;
  o.silentQuit = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpPeer peer(o);
    MailTransport t = to(peer);
    t.timeouts = {5000ms, 30000ms, 60s, 120000ms};  // the product's quit limit of 5 s
    const auto start = std::chrono::steady_clock::now();
    auto first = mail(1), second = mail(2);
    if (!c.login) first.user.clear(), second.user.clear();
    if (c.session) {
      SmtpSession session;
      EXPECT_EQ(sendMail(first, t, nullptr, &session), "");
      EXPECT_EQ(sendMail(second, t, nullptr, &session), "");
    } else {
      EXPECT_EQ(sendMail(first, t), "");
    }
    // Well below the 30 s a reply may take and the 60 s of DATA's limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(peer.sessions(), c.sessions);
    EXPECT_EQ(peer.messageCount(), c.session ? 2 : 1);
  }
}

}  // namespace
}  // namespace dorvik
