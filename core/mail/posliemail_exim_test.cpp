// The mails of one session against a second, independent mail server: Debian's exim, run by the test
// unprivileged on free ports of 127.0.0.1 (plain and implicit TLS), taking at most two MAIL commands per
// connection, refusing one recipient, and delivering into a maildir. Skipped where exim is not installed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/mail/send_mail.h"
#include "core/mail/smtp_peer_test_support.h"
#include "core/mail/smtp_session.h"

extern char** environ;

namespace dorvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kExim = "/usr/sbin/exim4";

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// Started in a process group of its own, so exim's delivery processes end with the test too.
pid_t spawn(std::vector<std::string> args, const fs::path& output) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

// exim in the foreground with a configuration of its own; stopped (SIGTERM) with the test.
class EximServer {
 public:
  EximServer() {
    char tmpl[] = "/tmp/dorvik-exim-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make exim's folder");
    folder_ = tmpl;
    // Run as nobody when the test runs as root: exim then holds no privilege at all.
    const bool root = ::geteuid() == 0;
    const passwd* user = ::getpwuid(root ? 65534 : ::geteuid());
    if (user == nullptr) throw std::runtime_error("no user to run exim as");
    for (const char* sub : {"spool", "mail"}) fs::create_directories(folder_ / sub);
    for (const fs::path& p : {folder_, folder_ / "spool", folder_ / "mail"}) ::chmod(p.c_str(), 0777);
    const std::string key = (folder_ / "key.pem").string(), cert = (folder_ / "cert.pem").string();
    const int made = spawn({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=localhost",
                            "-keyout", key, "-out", cert},
                           folder_ / "openssl.txt");
    int status = 0;
    ::waitpid(made, &status, 0);
    ::chmod(key.c_str(), 0644);
    plainPort_ = freePort();
    tlsPort_ = freePort();
    std::ofstream(folder_ / "exim.conf")
        << "primary_hostname = exim.test\n"
        << "spool_directory = " << (folder_ / "spool").string() << "\n"
        << "exim_user = " << user->pw_name << "\nexim_group = " << user->pw_gid << "\nnever_users =\n"
        << "local_interfaces = 127.0.0.1\n"
        << "tls_certificate = " << cert << "\ntls_privatekey = " << key << "\n"
        << "tls_on_connect_ports = " << tlsPort_ << "\n"
        << "smtp_accept_max_per_connection = 2\n"
        << "log_selector = +smtp_connection\n"
        << "acl_smtp_rcpt = acl_rcpt\n"
        << "begin acl\nacl_rcpt:\n  deny recipients = eva@firma.cz\n       message = 5.1.1 unknown user\n  accept\n"
        << "begin routers\nall:\n  driver = accept\n  transport = store\n"
        << "begin transports\nstore:\n  driver = appendfile\n  directory = " << (folder_ / "mail").string()
        << "\n  maildir_format\n  envelope_to_add\n";
    std::vector<std::string> args = {kExim, "-C", (folder_ / "exim.conf").string(), "-bdf", "-oX",
                                     std::to_string(plainPort_) + ":" + std::to_string(tlsPort_)};
    if (root) args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    pid_ = spawn(args, folder_ / "exim.log");
    // Its log says when it listens (a test connection would show in the log the tests read).
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (log().find("daemon started") == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("exim did not start within 10 s: " + log());
      std::this_thread::sleep_for(20ms);
    }
  }
  ~EximServer() {
    ::kill(-pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  EximServer(const EximServer&) = delete;
  EximServer& operator=(const EximServer&) = delete;

  int plainPort() const { return plainPort_; }
  int tlsPort() const { return tlsPort_; }
  // The delivered messages, in no particular order. exim delivers after it has answered, so this
  // waits (up to 10 s) until `count` have arrived.
  std::vector<std::string> messages(std::size_t count) const {
    std::set<fs::path> names;
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         names.size() < count && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms)) {
      names.clear();
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(folder_ / "mail" / "new", ec)) names.insert(e.path());
    }
    std::vector<std::string> result;
    for (const auto& n : names) result.push_back(fileText(n));
    return result;
  }
  // exim's log (it writes to standard error when it runs without privilege).
  std::string log() const { return fileText(folder_ / "exim.log"); }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  int plainPort_ = 0, tlsPort_ = 0;
};

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string header(const std::string& message, const std::string& name) {
  const auto at = message.find("\n" + name + ": ");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 3;
  return message.substr(start, message.find('\n', start) - start);
}

TEST(EximSession, EveryMailArrivesWholeAndSeparately) {
  if (!fs::exists(kExim)) GTEST_SKIP() << kExim << " is not installed (Debian package exim4-daemon-light)";
  struct Case {
    const char* what;
    bool tls;
    const char* protocol;  // as exim's log names it
  };
  for (const Case& c : {Case{"implicit TLS", true, "P=esmtps"}, Case{"plain after the TLS port refused", false,
                                                                      "P=esmtp "}}) {
    SCOPED_TRACE(c.what);
    EximServer exim;
    MailTransport transport{{exim.plainPort(), c.tls ? exim.tlsPort() : test::closedPort()}, {5000ms, 5000ms, 5s, 20s}};
    MailRequest r;
    r.host = "127.0.0.1";
    r.port = c.tls ? "465" : "25";
    r.fromName = "Servis";
    r.fromAddress = "servis@dorvik.cz";
    std::vector<std::string> results;
    MailReport third;
    {
      SmtpSession session;
      for (int n = 1; n <= 5; ++n) {
        r.recipients = n == 3 ? "jan@firma.cz;eva@firma.cz;" : "jan@firma.cz;";
        r.subject = "servis " + std::to_string(n);
        r.body = "Zakazka " + std::to_string(n) + " je hotova.";
        results.push_back(sendMail(r, transport, n == 3 ? &third : nullptr, &session));
      }
    }
    // exim takes two MAIL commands per connection, then answers 421: the third mail goes over a new
    // one, where exim refuses eva and takes it for jan; the fifth needs a third connection.
    for (const auto& result : results) EXPECT_EQ(result, "");
    EXPECT_EQ(third.delivered, std::vector<std::string>{"jan@firma.cz"});
    ASSERT_EQ(third.refused.size(), 1u);
    EXPECT_EQ(third.refused[0].address, "eva@firma.cz");
    EXPECT_EQ(third.refused[0].reply, "550 5.1.1 unknown user");

    const auto messages = exim.messages(5);
    ASSERT_EQ(messages.size(), 5u) << exim.log();
    std::set<std::string> ids, subjects;
    for (const std::string& m : messages) {
      const std::string subject = header(m, "Subject");
      SCOPED_TRACE(subject);
      subjects.insert(subject);
      const std::string number = subject.substr(subject.find(' ') + 1);
      EXPECT_EQ(occurrences(m, "Zakazka " + number + " je hotova."), 2u) << "its own text and HTML part";
      EXPECT_EQ(occurrences(m, "Subject: "), 1u) << "one message per file";
      EXPECT_EQ(occurrences(m, "Envelope-to: jan@firma.cz\n"), 1u) << m;
      ids.insert(header(m, "Message-ID"));
    }
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(subjects, (std::set<std::string>{"servis 1", "servis 2", "servis 3", "servis 4", "servis 5"}));
    const std::string log = exim.log();
    EXPECT_EQ(occurrences(log, "SMTP connection from [127.0.0.1]"), 3u) << log;
    EXPECT_EQ(occurrences(log, "too many messages in one connection"), 2u) << log;
    EXPECT_EQ(occurrences(log, "<= servis@dorvik.cz"), 5u) << log;
    EXPECT_EQ(occurrences(log, c.protocol), 5u) << log;
  }
}

}  // namespace
}  // namespace dorvik
