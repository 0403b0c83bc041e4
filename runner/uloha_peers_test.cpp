// The built runner against peers that misbehave: a database that stops answering, bad mail settings, a
// silent mail server, host data full of placeholders, a backup task without a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "core/agent_tables.h"
#include "core/db/connection.h"
#include "core/db/statement.h"
#include "core/mail/smtp_peer_test_support.h"
#include "core/settings_file.h"
#include "tests/common/setup_folder.h"
#include "tests/support/agent_rows.h"
#include "tests/support/shop_settings.h"
#include "tests/support/host_database.h"
#include "tests/support/standin_server.h"
#include "tests/support/swallowing_proxy.h"

namespace dorvik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Counts matches of `what` in `text`, starting each search one character past the previous hit, so
// overlapping matches count too; the tests use it to require a log line exactly once, and a single
// "\r\n" to mean the log holds exactly one line.
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Only the server clock is fixed, so the runner's due-date arithmetic against server time gives
// the same orders on every run; `task` stores 08:10 as the task's time of day to match this clock.
test::StandinServer::Options at0810() {
  test::StandinServer::Options o;
  o.clock = "2026-12-11 08:10:00";  // orders 1001 and 1002 are due within 7 days
  return o;
}

// Each test starts from a seeded host database, the agent tables brought up to date and the runner
// installed. `settings_` points mail at `mailPort_`, a closed port, so mail fails unless a test
// substitutes a peer's port. Tests copy `settings_`, change fields, call `writeSettings`, insert a
// task and then run it.
class UlohaPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    test::seedHostDatabase(server_, "vorlak");
    con_.open(server_.connectionString("vorlak"), 10);
    aktualizujdb(con_);
    setup_.addProgram("uloha");
    // The settings are only kept here, not written, because each test writes its own variant
    // before running.
    settings_ = test::shopSettings(server_, mailPort_);
  }

  // The settings with extra keys of [setup] (the time limits).
  void writeSettings(const Nastaveni& n, const std::map<std::string, int>& setup = {}) const {
    // The settings file is rebuilt from the struct each time, then the extra integer keys go into
    // [setup]; for example {"limitdotazu", 2} is the 2 s query limit that the time-out test
    // expects in its report.
    IniDocument doc;
    zapisnastaveni(doc, n);
    for (const auto& [key, value] : setup) doc.writeInteger("setup", key, value);
    // Saved into the setup folder under the shared file name, replacing whatever an earlier case
    // in the same test wrote.
    saveSettingsFile(doc, setup_.path() + std::string(kSettingsFileName));
  }

  // Inserts an active task for the single user novak; `dni` and `kam` are spliced in as raw SQL
  // text, so callers pass literals such as "0", "NULL" or "N'   '". The date part 1899-12-30
  // leaves only the time of day 08:10.
  int task(const std::string& druh, const std::string& zprava, bool doemailu, bool dochatu, const char* dni = "7",
           const char* kam = "N''") {  // dni and kam as SQL
    db::Statement q(con_);
    q.execute("insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,zalozeno,platnostdo,aktivni) "
              "values (N'" + druh + "', N'" + zprava + "', N'novak;', " + kam + ", " + (doemailu ? "1" : "0") + ", " +
              (dochatu ? "1" : "0") + ", " + dni +
              ", '1899-12-30 08:10:00', '2026-12-01 09:00:00', '2027-12-31 00:00:00', 1);select scope_identity()");
    // The new id comes from scope_identity() in the same batch, read as the batch's first result
    // row.
    EXPECT_TRUE(q.next());
    return static_cast<int>(q.field(0).asInt());
  }

  // The runner takes the task id as its only argument, so one task can be run several times, as
  // the mail-settings cases do.
  testing::RunResult run(int id) const { return setup_.run("uloha", {std::to_string(id)}); }
  std::vector<std::string> chat() { return test::chatRows(con_); }

  test::StandinServer server_{at0810()};
  int mailPort_ = test::closedPort();
  db::Connection con_;
  testing::SetupFolder setup_;
  Nastaveni settings_;
};

TEST_F(UlohaPeers, ADatabaseThatStopsAnsweringEndsTheRunAtTheQueryTimeLimit) {
  // The proxy lets the runner connect normally but never forwards the answer to the first
  // statement starting with that text, so only the query time limit can end the wait.
  test::SwallowingProxy proxy(server_.port());
  proxy.swallowAnswerTo(test::tdsText("select * from opravy"));
  Nastaveni n = settings_;
  n.serverportle = proxy.serverPort();
  writeSettings(n, {{"limitdotazu", 2}});
  const int id = task("zakazka", "Zakázka <cislozakazky>", false, true);
  const auto r = run(id);
  EXPECT_EQ(proxy.swallowed(), 1);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("DatabaseError: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("The server did not answer within 2 s, the statement was cancelled (Timeout expired): "
                       "select * from opravy"),
            std::string::npos)
      << "the report says what timed out and after how long: " << r.err;
  // With a 2 s limit the run ends in a few seconds; 30 s leaves room for start-up while still
  // catching an unbounded wait.
  EXPECT_LT(r.elapsed, 30s) << "without a query time-out the runner waits for ever";
  EXPECT_TRUE(chat().empty());
}

// The database going away mid-run: every report says in Czech that the connection was lost and at which
// statement, never only the driver's symptom ("Invalid cursor state", "Unknown error").
TEST_F(UlohaPeers, ADatabaseLostMidRunIsReportedAsSuchAtEachStatement) {
  test::SwallowingProxy proxy(server_.port());
  // The connection is cut when the first chat insert is seen, after the order rows were already
  // read, so the loss happens mid-run rather than at connect.
  proxy.cutConnectionAt(test::tdsText("insert into chat"));
  Nastaveni n = settings_;
  n.serverportle = proxy.serverPort();
  writeSettings(n);
  const int id = task("zakazka", "Zakázka <cislozakazky>", false, true);
  const auto r = run(id);
  EXPECT_EQ(proxy.swallowed(), 1);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const std::string lost = "Spojení s databázovým serverem se přerušilo, příkaz „";
  // rfind with position 0 tests that stderr begins with the prefix, not merely contains it.
  EXPECT_EQ(r.err.rfind("DatabaseError: " + lost, 0), 0u) << r.err;
  const std::string log = setup_.runLog();
  EXPECT_NE(log.find(lost + "insert into chat"), std::string::npos) << log;
  for (const std::string& text : {r.err, log}) {
    EXPECT_EQ(text.find("Invalid cursor state"), std::string::npos) << text;
    EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
  }
  EXPECT_TRUE(chat().empty()) << "the message under way was not committed";
}

TEST_F(UlohaPeers, MailSettingsThatCannotWorkAreLoggedOnceByKeyAndTheChatIsDelivered) {
  struct Case {
    const char* server;
    const char* port;
    const char* line;
  };
  // Each case breaks the mail settings differently: an empty port fails conversion, 70000 is above
  // the largest TCP port 65535, and an empty server name is refused before any connection.
  const Case cases[] = {
      {"127.0.0.1", "", "Nastavení e-mailu nelze použít: smtpportle=\"\" (ConversionError: "},
      {"127.0.0.1", "70000", "Nastavení e-mailu nelze použít: smtpportle=\"70000\" (RangeError: "},
      {"", "465", "Nastavení e-mailu nelze použít: smtpserverle=\"\" (server SMTP není zadán)."},
  };
  const int id = task("zakazka", "Zakázka <cislozakazky>", true, true);
  std::size_t rows = 0;
  for (const Case& c : cases) {
    Nastaveni n = settings_;
    n.smtpserverle = c.server;
    n.smtpportle = c.port;
    writeSettings(n);
    // Deleting the log before each run makes `runLog` show only this run's lines, so the single
    // "\r\n" check applies per case.
    fs::remove(setup_ / "dvlog.txt");
    const auto r = run(id);
    EXPECT_EQ(r.exitCode, 0) << c.port << r.out << r.err;
    const std::string log = setup_.runLog();
    EXPECT_EQ(occurrences(log, c.line), 1u) << log;
    EXPECT_EQ(occurrences(log, "\r\n"), 1u) << "one line for two orders: " << log;
    EXPECT_NE(log.find("E-maily se v tomto běhu úlohy neodesílají, zprávy do chatu ano."), std::string::npos) << log;
    // The same task id is rerun in every case and chat rows accumulate, so the expected count
    // grows by two per run: 2, 4, 6.
    rows += 2;
    EXPECT_EQ(chat().size(), rows) << "both orders reach the chat";
  }
}

TEST_F(UlohaPeers, ASilentMailServerIsWaitedForOnceAndTheChatIsDelivered) {
  test::PeerOptions silent;
  silent.silent = true;
  // A silent peer accepts connections but never answers, so each attempt lasts until its own
  // time-out.
  test::SmtpPeer peer(silent);
  Nastaveni n = settings_;
  n.smtpportle = std::to_string(peer.tlsPort());
  writeSettings(n);
  const int id = task("zakazka", "Zakázka <cislozakazky>", true, true);
  const auto r = run(id);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string log = setup_.runLog();
  const std::string port = std::to_string(peer.tlsPort());
  EXPECT_EQ(occurrences(log, "\r\n"), 1u) << "one line for both orders: " << log;
  // The TLS attempt ends when the handshake has had its 10 s (seen to the second), the plain one at the
  // connect time-out.
  const std::regex line("SMTP server 127\\.0\\.0\\.1 neodpověděl: port " + port +
                        " \\(TLS\\) při navazování spojení, čekáno 1[01] s; port " + port +
                        " \\(bez TLS\\) při navazování spojení, čekáno 30 s; celkem čekáno 4[01] s\\. E-maily se v "
                        "tomto běhu úlohy neodesílají, zprávy do chatu ano\\.\r\n");
  EXPECT_TRUE(std::regex_search(log, line)) << log;
  EXPECT_EQ(chat().size(), 2u);
  // One TLS-then-plain attempt takes about 40 s; a second attempt for the other order would push
  // the run past 80 s, so under 70 s shows a single attempt.
  EXPECT_LT(r.elapsed, 70s) << "the second order's mail is not tried again";
}

TEST_F(UlohaPeers, HostDataIsNeverFilledAgainAndALongMessageIsCutToTheChatColumn) {
  // Each order field holds placeholders of the others: filled again and again they would grow without bound.
  const std::string nested = "<zakaznik><zarizeni><zavada><zakaznik><zarizeni><zavada>";
  // Order 1001's zavada gets 390 characters, which the second half of the test multiplies.
  test::runScript(server_, "vorlak",
                  "update opravy set zakaznik=N'" + nested + "', zarizeni=N'" + nested + "', zavada=N'" +
                      std::string(390, 'z') + "' where cislozakazky=1001");
  writeSettings(settings_);
  const int id = task("zakazka", "<zakaznik>|<zarizeni>|<zavada>", false, true);
  ASSERT_EQ(run(id).exitCode, 0);
  const auto rows = chat();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].find("|" + nested + "|" + nested + "|" + std::string(390, 'z')), std::string::npos)
      << "the values as they are: " << rows[0];
  // An empty log shows that nothing was cut or reported for these values.
  EXPECT_EQ(setup_.runLog(), "");

  // A template that fills to more than the chat column takes: cut with a visible end, and logged.
  const std::string many = [] {
    std::string t;
    for (int i = 0; i < 20; ++i) t += "<zavada>";
    return t;
  }();
  // Twenty copies of <zavada> fill to 20 × 390 = 7800 characters for order 1001, beyond the 4000
  // the chat column takes, so the text becomes 3999 characters plus "…".
  const int dlouha = task("zakazka", many, false, true);
  ASSERT_EQ(run(dlouha).exitCode, 0);
  const auto all = chat();
  ASSERT_EQ(all.size(), 4u);
  // Chat rows are joined with '|'; the message is everything after the third separator, so a '|'
  // inside the message stays part of it.
  const std::string text = all[2].substr(all[2].find('|', all[2].find('|', all[2].find('|') + 1) + 1) + 1);
  EXPECT_EQ(text, std::string(3999, 'z') + "…");
  EXPECT_NE(setup_.runLog().find(": ID ulohy: " + std::to_string(dlouha) +
                                 ": Zpráva do chatu má 7800 znaků, odeslána zkrácená na 4000 znaků (konec „…“).\r\n"),
            std::string::npos)
      << setup_.runLog();
}

// The mail library is loaded by the first mail, not at start: a run that sends
// no mail never loads it. A run's mails share one connection, quit at the end.
TEST_F(UlohaPeers, OnlyARunThatSendsMailLoadsTheMailLibrary) {
  test::SmtpPeer peer;
  Nastaveni n = settings_;
  n.smtpportle = std::to_string(peer.tlsPort());
  writeSettings(n);
  struct Case {
    const char* what;
    bool doemailu;
    bool loadsCurl;
    int messages;
  };
  const Case cases[] = {{"chat only", false, false, 0}, {"mail and chat", true, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The trace folder is emptied per case so that each case reads only the loader output of its
    // own run.
    const fs::path trace = setup_ / "ld-trace";
    fs::remove_all(trace);
    fs::create_directories(trace);
    // The dynamic loader's own account of what it loads, one file per process.
    {
      std::ofstream script(setup_ / "uloha-traced");
      // The wrapper asks the dynamic loader to log its library loads into files under `trace`,
      // then execs the real runner next to it with the same arguments.
      script << "#!/bin/sh\nLD_DEBUG=libs LD_DEBUG_OUTPUT='" << (trace / "ld").string()
             << "' exec \"$(dirname \"$0\")/uloha\" \"$@\"\n";
    }
    // Without execute permission for the owner the wrapper could not be started.
    fs::permissions(setup_ / "uloha-traced", fs::perms::owner_all);
    const int id = task("zakazka", "Zakázka <cislozakazky>", c.doemailu, true);
    const auto r = setup_.run("uloha-traced", {std::to_string(id)});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string loaded;
    for (const auto& f : fs::directory_iterator(trace)) {
      std::ifstream in(f.path());
      loaded += std::string(std::istreambuf_iterator<char>(in), {});
    }
    // libodbc is always loaded, so finding it proves the trace was written and that a missing
    // libcurl means it really was not loaded.
    ASSERT_NE(loaded.find("libodbc"), std::string::npos) << "the trace was written";
    EXPECT_EQ(loaded.find("libcurl.so") != std::string::npos, c.loadsCurl);
    EXPECT_EQ(peer.messageCount(), c.messages);
    EXPECT_EQ(setup_.runLog(), "");
  }
  // Sessions are collected over both cases; the chat-only run never connected, so the one session
  // is the second run sending both orders' mails over a single connection.
  EXPECT_EQ(peer.sessions(), (std::vector<std::string>{"tls EHLO MAIL RCPT DATA MAIL RCPT DATA QUIT"}));
}

TEST_F(UlohaPeers, ABackupTaskWithoutAFolderFailsWithItsFailureText) {
  const auto backupsAtTheRoot = [] {
    int n = 0;
    // Counts entries at the filesystem root whose names start with "vorlak_", the database name,
    // which is where a backup with an empty folder would land.
    for (const auto& e : fs::directory_iterator("/")) n += e.path().filename().string().rfind("vorlak_", 0) == 0;
    return n;
  };
  const int before = backupsAtTheRoot();
  writeSettings(settings_);
  // The folder is tried as NULL, as empty and as blanks only; each must be treated as no folder.
  for (const char* kam : {"NULL", "N''", "N'   '"}) {
    fs::remove(setup_ / "dvlog.txt");
    // The message holds the success and failure texts separated by '~', and dni "0" is passed; the
    // chat must receive only the failure part.
    const int id = task("zalohovani", "Záloha je hotová.~Záloha selhala!", false, true, "0", kam);
    const auto r = run(id);
    EXPECT_EQ(r.exitCode, 0) << kam << r.out << r.err;
    const std::string log = setup_.runLog();
    EXPECT_NE(log.find(": ID ulohy: " + std::to_string(id) +
                       ": Pozor, chyba při vytváření zálohy, zkontrolujte nastavení sql serveru a dostupnost úložiště "
                       "ze serveru. Cesta: "),
              std::string::npos)
        << kam << log;
    EXPECT_NE(log.find(" (složka zálohy není zadána)\r\n"), std::string::npos) << kam << log;
    const auto rows = chat();
    ASSERT_FALSE(rows.empty());
    // The last chat row's text after its final '|' is compared, that is the message of the newest
    // run.
    EXPECT_EQ(rows.back().substr(rows.back().rfind('|') + 1), "Záloha selhala!") << kam;
  }
  EXPECT_EQ(backupsAtTheRoot(), before) << "nothing was backed up to the root of the disk";
}

}  // namespace
}  // namespace dorvik
