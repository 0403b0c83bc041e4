// The built runner against the SQL Server stand-in and the SMTP peer: the task row, the three kinds, delivery.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "core/agent_tables.h"
#include "core/testcon.h"
#include "core/db/connection.h"
#include "core/db/statement.h"
#include "core/mail/smtp_peer_test_support.h"
#include "platform/file_append.h"
#include "tests/common/closed_port.h"
#include "tests/common/setup_folder.h"
#include "tests/support/agent_rows.h"
#include "tests/support/shop_settings.h"
#include "tests/support/host_database.h"
#include "tests/support/standin_server.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search restarts one character after each hit, so overlapping matches count too; e.g. "aaa"
  // holds "aa" twice.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

test::StandinServer::Options serverOptions() {
  test::StandinServer::Options o;
  // A fixed server clock makes the due windows and the history times below the same on every run.
  o.clock = "2026-12-11 08:10:00";
  return o;
}

// The host database at 2026-12-11 08:10, the agent tables, and a setup folder whose runner points at it.
class UlohaDatabase : public ::testing::Test {
 protected:
  // Delegates to the explicit constructor, which subclasses also use to pass their own server
  // options.
  UlohaDatabase() : UlohaDatabase(serverOptions()) {}
  explicit UlohaDatabase(test::StandinServer::Options options) : server_(std::move(options)) {}

  void SetUp() override {
    // The order matters. The database is seeded before the connection opens. aktualizujdb then
    // adds the agent tables. The settings come last because they need the mail peer's port.
    test::seedHostDatabase(server_, "vorlak");
    con_.open(server_.connectionString("vorlak"), 10);
    aktualizujdb(con_);
    setup_.addProgram("uloha");
    // Kept so that a test can change it, or a copy of it, and write it again.
    settings_ = test::shopSettings(server_, peer_.tlsPort());
    setup_.writeSettings(settings_);
  }

  using Task = test::UlohaRow;
  int insertTask(const Task& t) { return test::insertTask(con_, t); }

  // The task id is the runner's only argument.
  testing::RunResult run(int id) const { return setup_.run("uloha", {std::to_string(id)}); }

  // "<idzpravy>|<idodkoho>|<idkomu>|<zprava>" per chat row, in id order.
  std::vector<std::string> chatRows() { return test::chatRows(con_); }
  std::int64_t count(const std::string& table) {
    db::Statement q(con_);
    // The table name is joined into the SQL, so callers pass fixed names.
    q.execute("select count(*) from " + table);
    q.next();
    return q.field(0).asInt();
  }

  // Declared before con_, so the connection is destroyed before the server it points at.
  test::StandinServer server_{serverOptions()};
  test::SmtpPeer peer_;
  db::Connection con_;
  testing::SetupFolder setup_;
  Nastaveni settings_;
};

TEST_F(UlohaDatabase, NoTaskRowWithThatId) {
  const auto r = run(99);
  EXPECT_EQ(r.out, "Úloha s id 99 v tabulce ulohy neexistuje.\n");
  EXPECT_EQ(r.exitCode, 0);
  // Even a run that finds no task must last at least 900 of elapsed's units.
  EXPECT_GE(r.elapsed.count(), 900);
  EXPECT_NE(setup_.runLog().find(": ID ulohy: 99: Úloha s id 99 v tabulce ulohy neexistuje.\r\n"), std::string::npos)
      << setup_.runLog();
}

TEST_F(UlohaDatabase, RefusedConnections) {
  struct Case {
    const char* name;
    std::string heslo, databaze, console;
  };
  const Case cases[] = {
      {"wrong password", "spatne", "vorlak", "Login failed for user 'sa'."},
      {"unknown database", "Heslo1", "neni", "Cannot open database \"neni\" requested by the login. The login failed."},
  };
  for (const Case& c : cases) {
    Nastaveni n = settings_;
    n.heslole = c.heslo;
    n.databazecb = c.databaze;
    setup_.writeSettings(n);
    // Each case searches the run log only from its size before the run, so a line from an earlier
    // case cannot satisfy a later one.
    const int before = static_cast<int>(setup_.runLog().size());
    const auto r = run(1);
    // rfind with position 0 is a prefix test: the console output must begin with "DatabaseError:
    // ".
    EXPECT_EQ(r.out.rfind("DatabaseError: ", 0), 0u) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find(c.console), std::string::npos) << c.name << ": " << r.out;
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_NE(setup_.runLog().find(
                  ": ID ulohy: 1: Chyba spojení na databázi, nelze se připojit k sql serveru, úlohu nelze provést.\r\n",
                  static_cast<size_t>(before)),
              std::string::npos)
        << c.name;
  }
}

// A kind no handler knows does nothing, and says so: console, run log, history and exit code.
TEST_F(UlohaDatabase, KindsOtherThanTheThreeAreReportedAndEndNonZero) {
  // The second of each pair is how the kind appears in the message. Any text is quoted as it
  // stands, with its case and trailing space, and a NULL kind is shown as NULL without quotes.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"Zakazka", "„Zakazka“"}, {"zakazka ", "„zakazka “"}, {"", "„“"}, {"zaloha", "„zaloha“"}, {std::nullopt, "NULL"},
  };
  for (const auto& [druh, shown] : cases) {
    Task t;
    t.druh = druh;
    const int id = insertTask(t);
    const auto r = run(id);
    const std::string zprava = "neznámý druh úlohy " + shown + ": úloha " + std::to_string(id) +
                               " nic neprovedla (známé druhy jsou zakazka, zarizeni a zalohovani).";
    // Only an unknown kind ends with exit code 1 here; the other runs in this file end with 0.
    EXPECT_EQ(r.exitCode, 1) << shown;
    EXPECT_EQ(r.out, zprava + "\n") << shown;
    EXPECT_NE(setup_.runLog().find(": ID ulohy: " + std::to_string(id) + ": " + zprava + "\r\n"), std::string::npos)
        << shown << setup_.runLog();
    db::Statement q(con_);
    q.execute("select kam from historieagent where idulohy=" + std::to_string(id));
    ASSERT_TRUE(q.next()) << shown;
    // The history row's kam column holds "beh: " followed by the same message.
    EXPECT_EQ(q.field(0).asText(), "beh: " + zprava);
  }
  // No case wrote any chat message.
  EXPECT_EQ(count("zpravychat"), 0);
}

// The chat column's limit is the chat's alone: the mail carries the whole message, and the run log
// mentions the cut only when a cut copy went out.
TEST_F(UlohaDatabase, ALongMessageIsCutForTheChatOnly) {
  Task t;
  // Each <ZAKAZNIK> expands to the customer's name, so the message grows past the chat column's
  // limit while its first 3970 characters stay plain.
  t.zprava = std::string(3970, 'x') + "<ZAKAZNIK><ZAKAZNIK><ZAKAZNIK>";
  const std::string first = std::string(3970, 'x') + "Marie HorákováMarie HorákováMarie Horáková";
  const std::string cut = std::string(3970, 'x') + "Marie HorákováMarie HorákováM…";  // 3999 units and "…"
  struct Case {
    const char* name;
    bool doemailu, dochatu;
    std::string chatuser;
    int mails, chats, cutLines;
  };
  // The line about a cut copy is counted once per chat message that went out. Mail alone never
  // logs it. With an empty chatusercb no chat row is written and nothing is logged.
  const Case cases[] = {
      {"mail only", true, false, "recepce", 2, 0, 0},
      {"chat only", false, true, "recepce", 0, 2, 2},
      {"both", true, true, "recepce", 2, 2, 2},
      {"neither", false, false, "recepce", 0, 0, 0},
      {"no chat went out", false, true, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    Nastaveni n = settings_;
    n.chatusercb = c.chatuser;
    setup_.writeSettings(n);
    // Each case starts from empty chat tables and no run log. The peer keeps its earlier messages,
    // so mails are counted from its count before the run.
    prikaz(con_, "delete from chat");
    prikaz(con_, "delete from zpravychat");
    fs::remove(setup_ / "dvlog.txt");
    const int before = peer_.messageCount();
    t.doemailu = c.doemailu;
    t.dochatu = c.dochatu;
    ASSERT_EQ(run(insertTask(t)).exitCode, 0) << c.name;
    ASSERT_EQ(peer_.messageCount() - before, c.mails) << c.name;
    if (c.mails > 0) {
      // The peer numbers its messages from 1, so before + 1 is this run's first mail.
      EXPECT_EQ(peer_.message(before + 1)["part.1.text"], first) << c.name << ": the mail is whole";
    }
    const auto rows = chatRows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.chats)) << c.name;
    if (c.chats > 0) {
      // The row is "<idzpravy>|<idodkoho>|<idkomu>|<zprava>", and the message begins with x.
      // Taking the text from "|x" onward, minus the bar, leaves the message alone.
      EXPECT_EQ(rows[0].substr(rows[0].find("|x") + 1), cut) << c.name;
    }
    EXPECT_EQ(occurrences(setup_.runLog(), " znaků, odeslána zkrácená na 4000 znaků (konec „…“)"),
              static_cast<std::size_t>(c.cutLines))
        << c.name << ": " << setup_.runLog();
  }
}

// A list naming a user over and over (a copied or hand-edited row): one RCPT per address and one chat
// message per person, and one run-log line saying so.
TEST_F(UlohaDatabase, RepeatedRecipientsAreServedOnce) {
  Task t;
  t.uzivatele.clear();
  // 600 copies here plus one after svobodova make the 601 in the log line.
  for (int i = 0; i < 600; ++i) t.uzivatele += "novak;";
  t.uzivatele += "svobodova;novak;";
  t.doemailu = true;
  const auto r = run(insertTask(t));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(peer_.messageCount(), 2);
  for (int m = 1; m <= 2; ++m) {
    // Two RCPTs, one per distinct address, for each of the two orders' mails.
    EXPECT_EQ(peer_.message(m)["rcpt_count"], "2");
    EXPECT_EQ(peer_.message(m)["header.to"], "jan.novak@servis-vorlak.example, eva.svobodova@servis-vorlak.example");
  }
  EXPECT_EQ(chatRows().size(), 4u) << "two orders, two people";
  const std::string log = setup_.runLog();
  // The notice about repeats must be the run log's only line.
  EXPECT_EQ(occurrences(log, "\r\n"), 1u) << log;
  EXPECT_NE(log.find("Příjemci se v seznamu úlohy opakují: novak (601×); každý dostane e-mail i zprávu do chatu jen "
                     "jednou.\r\n"),
            std::string::npos)
      << log;
}

// A run log that cannot take a line (a folder in its place, a full disk) stops no delivery: its lines
// go to the system's log (standard error here, which the journal keeps), after one notice.
TEST_F(UlohaDatabase, ARunLogThatCannotBeWrittenStopsNoDelivery) {
  Task t;
  // neexistuje is no user, so each order writes one invalid-recipient line.
  t.uzivatele = "novak;neexistuje;svobodova;";
  const int id = insertTask(t);
  const std::string path = setup_ / "dvlog.txt";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* why;
  };
  // Two ways the run log cannot be written: a directory in its place, or a link to a device that
  // is always full.
  const Case cases[] = {
      {"folder", [&] { fs::create_directory(path); }, "Is a directory"},
      {"full disk", [&] { fs::create_symlink("/dev/full", path); }, "No space left on device"},
  };
  for (const Case& c : cases) {
    // remove_all, because the previous case left a directory or a link at the path.
    fs::remove_all(path);
    c.make();
    prikaz(con_, "delete from chat");
    const auto r = run(id);
    EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
    EXPECT_EQ(chatRows().size(), 4u) << c.name << ": both orders reach both users";
    // The notice must appear once per run, even though every line of the run failed to reach the
    // run log.
    EXPECT_EQ(occurrences(r.err, "uloha: Do běhového logu \"" + path + "\" nelze zapisovat ("), 1u) << c.name << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << c.name << r.err;
    // The lines diverted to standard error end in "\n", not the run log's "\r\n", and each order
    // gives one.
    EXPECT_EQ(occurrences(r.err, ": ID ulohy: " + std::to_string(id) + ": neplatný příjemce (0) nebo odesilatel (4)\n"),
              2u)
        << c.name << r.err;
  }
}

TEST_F(UlohaDatabase, NullDaysAreLoggedByColumn) {
  for (const char* druh : {"zakazka", "zarizeni"}) {
    Task t;
    t.druh = druh;
    // An empty optional stores NULL in the dni column.
    t.dni.reset();
    const int id = insertTask(t);
    const auto r = run(id);
    EXPECT_EQ(r.exitCode, 0) << druh << r.err;
    // The missing day count goes to the run log only; nothing reaches standard error and the run
    // still exits with 0.
    EXPECT_EQ(r.err, "") << druh;
    EXPECT_NE(setup_.runLog().find(": ID ulohy: " + std::to_string(id) + ": Úloha " + std::to_string(id) +
                                   " nemá ve sloupci dni počet dní, připomínky nelze vybrat.\r\n"),
              std::string::npos)
        << druh << setup_.runLog();
  }
}

TEST_F(UlohaDatabase, OrderRemindersByMailAndChat) {
  Task t;
  // The placeholders differ in case from the columns (<ZAKAZNIK>, <Cena>). An unknown placeholder
  // like <neznamy> is left in the text as it stands.
  t.zprava = "Zakázka <cislozakazky> (<ZAKAZNIK>) má termín <predatumzhotoveni>, cena <Cena>, <neznamy>.";
  t.uzivatele = "novak;svobodova;";
  t.doemailu = true;
  const auto r = run(insertTask(t));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A run in which everything went out writes no run-log line.
  EXPECT_EQ(setup_.runLog(), "");

  // The expected texts show a decimal comma with two places, and day and month without leading
  // zeros.
  const std::string first = "Zakázka 1001 (Marie Horáková) má termín 14.12.2026 16:00:00, cena 1250,50, <neznamy>.";
  const std::string second = "Zakázka 1002 (Tomáš Černý) má termín 9.12.2026 12:00:00, cena 890,00, <neznamy>.";
  ASSERT_EQ(peer_.messageCount(), 2) << "open orders due within 7 days: 1001 and the overdue 1002";
  EXPECT_EQ(peer_.message(1)["header.subject"], "servis 1001");
  EXPECT_EQ(peer_.message(2)["header.subject"], "servis 1002");
  // Both recipients share one mail, one header and one RCPT each, rather than each getting a mail
  // of their own.
  EXPECT_EQ(peer_.message(1)["header.to"], "jan.novak@servis-vorlak.example, eva.svobodova@servis-vorlak.example");
  EXPECT_EQ(peer_.message(1)["rcpt_count"], "2");
  EXPECT_EQ(peer_.message(1)["part.1.content_type"], "text/plain");
  EXPECT_EQ(peer_.message(1)["part.1.text"], first);

  // For each order, one row per recipient: message ids in order, sender 4, recipients 1 and 2.
  EXPECT_EQ(chatRows(), (std::vector<std::string>{"1|4|1|" + first, "2|4|2|" + first, "3|4|1|" + second,
                                                   "4|4|2|" + second}));
}

// The same run on a server that requires encryption, as a shop's SQL Server may: the runner's own
// connection (FreeTDS asking for encryption) and the test's (requiring it) run encrypted throughout.
class UlohaEncryptedServer : public UlohaDatabase {
 protected:
  UlohaEncryptedServer() : UlohaDatabase(encryptedOptions()) {}
  // Static, so it can be called in the constructor's initializer before the base object exists.
  static test::StandinServer::Options encryptedOptions() {
    test::StandinServer::Options o = serverOptions();
    o.arguments = {"--encrypt", "required"};
    o.clientEncryption = "require";
    return o;
  }
};

TEST_F(UlohaEncryptedServer, OrderRemindersByMailAndChat) {
  Task t;
  t.zprava = "Zakázka <cislozakazky>";
  t.doemailu = true;
  const auto r = run(insertTask(t));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(setup_.runLog(), "");
  EXPECT_EQ(peer_.messageCount(), 2);
  // The default recipient list yields one chat recipient, user 1, for each of the two orders.
  EXPECT_EQ(chatRows(), (std::vector<std::string>{"1|4|1|Zakázka 1001", "2|4|1|Zakázka 1002"}));
}

TEST_F(UlohaDatabase, DeviceRemindersWithinTheWindow) {
  Task t;
  t.druh = "zarizeni";
  t.zprava = "Servis zařízení <nazev> (<devicenumber>) dne <NEXTDATE>";
  const auto r = run(insertTask(t));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Hours are shown without a leading zero, as in the order reminders.
  EXPECT_EQ(chatRows(), (std::vector<std::string>{"1|4|1|Servis zařízení Kotel Vaillant ecoTEC (501) dne 15.12.2026 8:00:00",
                                                   "2|4|1|Servis zařízení Klimatizace Daikin (502) dne 1.9.2026 8:00:00"}))
      << "503 is inactive and 504 more than 200 days overdue";
}

// A shop whose devices table has other columns than the sample: no
// `cislozakazky`, a column named with Czech letters, money and floating-point
// numbers.
class UlohaJineZarizeni : public UlohaDatabase {
 protected:
  void SetUp() override {
    UlohaDatabase::SetUp();
    // The sample devices table is replaced only after the base SetUp has built everything else.
    prikaz(con_, "drop table devices");
    prikaz(con_,
           "create table devices (devicenumber int primary key, [Číslo] nvarchar(20), nazev nvarchar(100), cena money,"
           " zaloha smallmoney, vaha real, objem float, maly float, active bit, nextdate datetime)");
    prikaz(con_,
           "insert into devices values (501, N'Č-501', N'Kotel', 1250.5, 12.3456, 1.1, 1e20, 1e-6, 1,"
           " '2026-12-15 08:00:00')");
  }

  Task zarizeniTask() {
    Task t;
    t.druh = "zarizeni";
    // Placeholder case differs from the column names, Czech letters included: <ČÍSLO> matches
    // [Číslo] because malepismeno takes Č (even offset in its alternating range) up by 1 to č, and
    // Í up by 32 to í.
    t.zprava = "<ČÍSLO> <nazev>: cena <CENA>, záloha <Zaloha>, váha <vaha>, objem <objem>, malý <MALY>";
    return t;
  }
};

TEST_F(UlohaJineZarizeni, TemplateGetsNumbersAsWrittenAndCzechPlaceholdersInAnyCase) {
  const auto r = run(insertTask(zarizeniTask()));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(setup_.runLog(), "");
  // money keeps four decimals (1250,5000), smallmoney its own (12,3456), real prints 1,1, and
  // float writes 1e20 out in full and 1e-6 as 0,000001, all with a decimal comma.
  EXPECT_EQ(chatRows(), std::vector<std::string>{
                            "1|4|1|Č-501 Kotel: cena 1250,5000, záloha 12,3456, váha 1,1, objem 100000000000000000000, "
                            "malý 0,000001"});
}

// The mail subject's column is read only for a mail that is about to go out.
TEST_F(UlohaJineZarizeni, NoSubjectColumnIsMissedWithoutAMail) {
  struct Case {
    const char* what;
    bool doemailu;
    std::string uzivatele;
    int exitCode;
    std::size_t chatRows;
  };
  // The mail subject needs cislozakazky, which this table lacks. Only a mail that is really about
  // to go out reads that column, and then the run fails with exit 1 before any chat row is
  // written.
  const Case cases[] = {
      {"chat only", false, "novak;", 0, 1},
      {"mail on, but no recipient has an address", true, "recepce;", 0, 1},
      {"a mail to send", true, "novak;", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prikaz(con_, "delete from chat");
    prikaz(con_, "delete from zpravychat");
    Task t = zarizeniTask();
    t.doemailu = c.doemailu;
    t.uzivatele = c.uzivatele;
    const auto r = run(insertTask(t));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode != 0) {
      EXPECT_NE(r.err.find("cislozakazky"), std::string::npos) << r.err;
    }
    EXPECT_EQ(chatRows().size(), c.chatRows);
  }
  // None of the cases sent a mail: the third fails before sending.
  EXPECT_EQ(peer_.messageCount(), 0);
}

TEST_F(UlohaDatabase, RecipientsThatCannotBeReached) {
  Task t;
  // " svobodova", with its leading space, matches no user, and the two empty trailing parts name
  // nobody.
  t.uzivatele = "novak; svobodova;dvorak;neexistuje;;";
  t.doemailu = true;
  t.zprava = "Zpráva";
  const auto r = run(insertTask(t));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(peer_.messageCount(), 2);
  EXPECT_EQ(peer_.message(1)["header.to"], "jan.novak@servis-vorlak.example")
      << "' svobodova' is no user and dvorak's address fails the check";
  const std::string log = setup_.runLog();
  // The line for neexistuje, the name that has no user.
  EXPECT_NE(log.find(": ID ulohy: 1: neplatný příjemce (0) nebo odesilatel (4)\r\n"), std::string::npos) << log;
  EXPECT_EQ(chatRows().size(), 4u) << "novak and dvorak, for two orders";

  // A second run of task 1 with no chat user set.
  settings_.chatusercb = "";
  setup_.writeSettings(settings_);
  run(1);
  // With chatusercb empty, the sender's number in the line becomes 0.
  EXPECT_NE(setup_.runLog().find("neplatný příjemce (1) nebo odesilatel (0)\r\n"), std::string::npos);
  // The count stays at the first run's four rows.
  EXPECT_EQ(chatRows().size(), 4u) << "no sender: nothing inserted";
}

TEST_F(UlohaDatabase, MailFailureIsLoggedAndTheChatStillDelivered) {
  // A port nothing listens on, so every mail fails to connect.
  settings_.smtpportle = std::to_string(testing::closedPort());
  setup_.writeSettings(settings_);
  Task t;
  t.doemailu = true;
  const auto r = run(insertTask(t));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string log = setup_.runLog();
  // One line with the task's prefix for each order's failed mail.
  EXPECT_EQ(occurrences(log, ": ID ulohy: 1: "), 2u) << "one failed mail per order: " << log;
  EXPECT_EQ(chatRows().size(), 2u);
}

// A refused login: one run-log line per mail, the server's status code on
// the same line, and the session ended with QUIT.
TEST_F(UlohaDatabase, AMailRefusalIsOneLogLineAndEndsPolitely) {
  settings_.smtpjmenole = "uzivatel";
  settings_.smtpheslole = "spatne";
  setup_.writeSettings(settings_);
  Task t;
  t.doemailu = true;
  const auto r = run(insertTask(t));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string log = setup_.runLog();
  // Each run-log line ends in "\r\n", so two "\n" mean exactly two lines.
  EXPECT_EQ(occurrences(log, "\n"), 2u) << "one line for each of the two orders' mails: " << log;
  EXPECT_EQ(occurrences(log, ": ID ulohy: 1: Login denied; server reply: 535 5.7.8 Authentication credentials "
                             "invalid | -- | 5.7.8\r\n"),
            2u)
      << log;
  // Each of the two mails has its own session: TLS, EHLO, the refused AUTH, then QUIT.
  EXPECT_EQ(peer_.sessions(), std::vector<std::string>(2, "tls EHLO AUTH QUIT"));
  EXPECT_EQ(chatRows().size(), 2u);
}

TEST_F(UlohaDatabase, FailedChatInsertLeavesNoHalfMessage) {
  // The link row cannot be written (a chat table without idkomu): the message written before it goes too.
  db::Statement q(con_);
  q.execute("drop table chat");
  // A chat table without idkomu, so the link insert fails after the message insert.
  q.execute("create table chat(id int identity(1,1) PRIMARY KEY,idzpravy int,idodkoho int)");
  Task t;
  const auto r = run(insertTask(t));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(setup_.runLog().find(": ID ulohy: 1: Invalid column name 'idkomu'"), std::string::npos)
      << setup_.runLog();
  // Both tables stay empty: the message written first went away with the failed link.
  EXPECT_EQ(count("zpravychat"), 0);
  EXPECT_EQ(count("chat"), 0);
}

TEST_F(UlohaDatabase, ChatRowsPointAtTheirOwnMessageWhileOthersWrite) {
  // Another program inserts chat messages all the time the runner delivers.
  std::atomic<bool> stop{false};
  std::thread other([&] {
    db::Connection c;
    c.open(server_.connectionString("vorlak"), 10);
    db::Statement q(c);
    // These messages get no chat row, but their ids land among the runner's own.
    q.setSql("insert into zpravychat (zprava,odeslano,platnostod,platnostdo) values (:pzprava,getdate(),getdate(),getdate())");
    q.setText("pzprava", "cizí zpráva");
    while (!stop) q.execute();
  });
  Task t;
  t.zprava = "naše <cislozakazky>";
  t.uzivatele = "novak;svobodova;dvorak;recepce;";
  const int id = insertTask(t);
  // Three runs × two orders × four users give the 24 rows below.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(run(id).exitCode, 0);
  stop = true;
  other.join();
  const auto rows = chatRows();
  ASSERT_EQ(rows.size(), 24u);
  int misattributed = 0;
  // Every chat row must carry one of this task's messages ("naše 100…"), not another program's
  // message whose id came between.
  for (const std::string& row : rows) misattributed += row.find("|naše 100") == std::string::npos;
  EXPECT_EQ(misattributed, 0);
}

TEST_F(UlohaDatabase, BackupWithItsSuccessOrFailureText) {
  const std::string folder = setup_.path() + "zalohy";
  fs::create_directory(folder);
  Task t;
  t.druh = "zalohovani";
  // The message is split at "~": the first part goes out after a backup that worked, the second
  // after one that failed.
  t.zprava = "Záloha je hotová.~Záloha selhala!~třetí část";
  t.kam = folder;
  t.dni = 0;
  const int id = insertTask(t);
  ASSERT_EQ(run(id).exitCode, 0);
  EXPECT_EQ(setup_.runLog(), "");
  ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  const std::string file = fs::directory_iterator(folder)->path().filename().string();
  // Named after the database and the runner's own clock: vorlak_<d>_<M>_<yyyy>-<H>_<mm>_<ss>.bak.
  EXPECT_EQ(file.rfind("vorlak_", 0), 0u) << file;
  EXPECT_EQ(file.substr(file.size() - 4), ".bak") << file;
  // The only character out of " .:/\\" must be the dot of ".bak".
  EXPECT_EQ(file.find_first_of(" .:/\\"), file.size() - 4) << file;

  db::Statement q(con_);
  q.setSql("update ulohy set kam=:pkam where id=:pid");
  // A subfolder that does not exist, so the second backup fails.
  q.setText("pkam", folder + "/chybi");
  q.setInt("pid", id);
  q.execute();
  ASSERT_EQ(run(id).exitCode, 0);
  const std::string log = setup_.runLog();
  // The folder is joined to the file name with a backslash.
  EXPECT_NE(log.find(": ID ulohy: " + std::to_string(id) +
                     ": Pozor, chyba při vytváření zálohy, zkontrolujte nastavení sql serveru a dostupnost úložiště ze "
                     "serveru. Cesta: " + folder + "/chybi\\vorlak_"),
            std::string::npos)
      << log;
  const auto rows = chatRows();
  ASSERT_EQ(rows.size(), 2u);
  // rfind('|') takes the message after the row's last separator.
  EXPECT_EQ(rows[0].substr(rows[0].rfind('|') + 1), "Záloha je hotová.");
  EXPECT_EQ(rows[1].substr(rows[1].rfind('|') + 1), "Záloha selhala!");
}

TEST_F(UlohaDatabase, BackupOfADatabaseWhoseNameNeedsQuoting) {
  // A name with a space and a dot. Per the check at the end, the backup file turns the space into
  // "-" and the dot into "_".
  const std::string name = "moje dílna.2024";
  prikaz(con_, "CREATE DATABASE [moje dílna.2024]");
  db::Connection other;
  other.open(pripojovaciretezec(rozeberspojeni(server_.serverPort(), name, "sa", "Heslo1", true)), 10);
  std::istringstream script(test::hostDatabaseScript());
  std::string batch;
  // The script is sent in batches split at lines that are exactly "go"; text after the last "go"
  // is not sent.
  for (std::string line; std::getline(script, line);) {
    if (line == "go") {
      prikaz(other, batch);
      batch.clear();
    } else {
      batch += line + "\n";
    }
  }
  aktualizujdb(other);
  // An apostrophe in the folder puts the path's quoting to the test.
  const std::string folder = setup_.path() + "zalohy O'Neil";
  fs::create_directory(folder);
  prikaz(other, "insert into ulohy (druh,zprava,uzivatele,kam,dni,aktivni) values ('zalohovani','ok~chyba','','" +
                    std::string("zalohy") + "',0,1)");
  db::Statement q(other);
  q.setSql("update ulohy set kam=:pkam");
  q.setText("pkam", folder);
  q.execute();
  settings_.databazecb = name;
  setup_.writeSettings(settings_);
  const auto r = run(1);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(setup_.runLog(), "");
  ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  const std::string file = fs::directory_iterator(folder)->path().filename().string();
  EXPECT_EQ(file.rfind("moje-dílna_2024_", 0), 0u) << file;
}

// ---- The run history: historieagent ----

// "<idulohy>|<komu>|<co>|<kam>" per history row, in id order.
std::vector<std::string> historie(db::Connection& con) {
  db::Statement q(con);
  q.execute("select idulohy,komu,co,kam from historieagent order by id");
  std::vector<std::string> rows;
  while (q.next()) {
    rows.push_back(q.field(0).asText() + "|" + q.field(1).asText() + "|" + q.field(2).asText() + "|" +
                   q.field(3).asText());
  }
  return rows;
}

// The run log's lines without their date-time prefix ("ID ulohy: <id>: <message>").
std::vector<std::string> logMessages(const std::string& log) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Walks the lines ending in "\r\n"; a last line without one is left out.
  for (auto end = log.find("\r\n"); end != std::string::npos; start = end + 2, end = log.find("\r\n", start)) {
    const std::string line = log.substr(start, end - start);
    const auto at = line.find(": ID ulohy: ");
    // at + 12 is just past ": ID ulohy: " (12 characters). The next ": " ends the id, and the
    // message begins two characters later.
    out.push_back(line.substr(line.find(": ", at + 12) + 2));
  }
  return out;
}

TEST_F(UlohaDatabase, HistoryOfAnOrderRunByMailAndChat) {
  Task t;
  t.zprava = "Zakázka <cislozakazky>";
  t.uzivatele = "novak;svobodova;";
  t.doemailu = true;
  const int id = insertTask(t);
  ASSERT_EQ(run(id).exitCode, 0);
  const std::string adresy = "jan.novak@servis-vorlak.example;eva.svobodova@servis-vorlak.example;";
  const std::string ulohy = std::to_string(id) + "|";
  // Each row is idulohy|komu|co|kam. A mail row lists the addresses, each followed by ";", and
  // puts the subject and ": " before the message. Chat rows name the user.
  EXPECT_EQ(historie(con_), (std::vector<std::string>{
                                ulohy + adresy + "|servis 1001: Zakázka 1001|email: ok",
                                ulohy + "novak|Zakázka 1001|chat: ok",
                                ulohy + "svobodova|Zakázka 1001|chat: ok",
                                ulohy + adresy + "|servis 1002: Zakázka 1002|email: ok",
                                ulohy + "novak|Zakázka 1002|chat: ok",
                                ulohy + "svobodova|Zakázka 1002|chat: ok",
                            }));
  // The server's time, not the runner's.
  db::Statement q(con_);
  // A ten-minute window from the server's fixed clock, so times taken from the runner's own clock
  // would fall outside it.
  q.execute("select count(*) from historieagent where kdy>='2026-12-11 08:10:00' and kdy<'2026-12-11 08:20:00'");
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.field(0).asInt(), 6);
}

// Failures are recorded with the text that went to the run log; a mail that
// failed stands beside the chat messages that were delivered.
TEST_F(UlohaDatabase, HistoryOfFailuresCarriesTheRunLogText) {
  settings_.smtpportle = std::to_string(testing::closedPort());
  setup_.writeSettings(settings_);
  Task t;
  t.zprava = "Z <cislozakazky>";
  t.uzivatele = "novak;neexistuje;";
  t.doemailu = true;
  t.druh = "zakazka";
  const int id = insertTask(t);
  ASSERT_EQ(run(id).exitCode, 0);
  const auto log = logMessages(setup_.runLog());
  // Four lines: for each order, the failed mail and the invalid recipient.
  ASSERT_EQ(log.size(), 4u) << setup_.runLog();
  const std::string ulohy = std::to_string(id) + "|";
  EXPECT_EQ(historie(con_), (std::vector<std::string>{
                                ulohy + "jan.novak@servis-vorlak.example;|servis 1001: Z 1001|email: " + log[0],
                                ulohy + "novak|Z 1001|chat: ok",
                                ulohy + "neexistuje|Z 1001|chat: neplatný příjemce (0) nebo odesilatel (4)",
                                ulohy + "jan.novak@servis-vorlak.example;|servis 1002: Z 1002|email: " + log[2],
                                ulohy + "novak|Z 1002|chat: ok",
                                ulohy + "neexistuje|Z 1002|chat: neplatný příjemce (0) nebo odesilatel (4)",
                            }));
  // The chat row's text after "chat: " is this same run-log line.
  EXPECT_EQ(log[1], "neplatný příjemce (0) nebo odesilatel (4)");
}

// A recipient the mail server refuses costs only that recipient the mail: the
// others get it, one run-log line names the refused address with the server's
// reply, and the history has a row for each side, the refused address by name.
TEST_F(UlohaDatabase, ARefusedRecipientIsLoggedAndRecordedByName) {
  test::PeerOptions o;
  o.rejectRecipient = "eva.svobodova@servis-vorlak.example";
  // A separate peer that refuses one address; the settings point at it instead of the shared peer.
  test::SmtpPeer odmita(o);
  settings_.smtpportle = std::to_string(odmita.tlsPort());
  setup_.writeSettings(settings_);
  Task t;
  t.uzivatele = "novak;svobodova;";
  t.doemailu = true;
  t.dochatu = false;
  const int id = insertTask(t);
  ASSERT_EQ(run(id).exitCode, 0);
  ASSERT_EQ(odmita.messageCount(), 2);
  for (int n = 1; n <= 2; ++n) {
    auto m = odmita.message(n);
    EXPECT_EQ(m["rcpt_count"], "1");
    EXPECT_EQ(m["rcpt.0"], "jan.novak@servis-vorlak.example");
  }
  const std::string odmitnuti =
      "Server odmítl příjemce eva.svobodova@servis-vorlak.example (550 5.1.1 Recipient address rejected: user "
      "unknown); ostatním příjemcům byl e-mail odeslán.";
  // One line per mail, the same for both orders.
  EXPECT_EQ(logMessages(setup_.runLog()), (std::vector<std::string>{odmitnuti, odmitnuti}));
  const std::string ulohy = std::to_string(id) + "|";
  // The refused address gets its own email row, carrying the refusal text, beside the delivered
  // one.
  EXPECT_EQ(historie(con_), (std::vector<std::string>{
                                ulohy + "jan.novak@servis-vorlak.example;|servis 1001: Zakázka 1001|email: ok",
                                ulohy + "eva.svobodova@servis-vorlak.example;|servis 1001: Zakázka 1001|email: " +
                                    odmitnuti,
                                ulohy + "jan.novak@servis-vorlak.example;|servis 1002: Zakázka 1002|email: ok",
                                ulohy + "eva.svobodova@servis-vorlak.example;|servis 1002: Zakázka 1002|email: " +
                                    odmitnuti,
                            }));
}

TEST_F(UlohaDatabase, HistoryOfDeviceRemindersAndOfRunsThatEndedEarly) {
  Task zarizeni;
  zarizeni.druh = "zarizeni";
  zarizeni.zprava = "Servis <devicenumber>";
  const int idZarizeni = insertTask(zarizeni);
  ASSERT_EQ(run(idZarizeni).exitCode, 0);
  Task bezDni;
  bezDni.dni.reset();
  const int idBezDni = insertTask(bezDni);
  ASSERT_EQ(run(idBezDni).exitCode, 0);
  ASSERT_EQ(run(99).exitCode, 0);
  // An error that ends the run: the work query finds no table.
  const int idZakazka = insertTask(Task{});
  {
    db::Statement q(con_);
    // Without opravy, the order query fails and the run ends early.
    q.execute("drop table opravy");
  }
  const auto r = run(idZakazka);
  ASSERT_EQ(r.exitCode, 1);
  const auto rows = historie(con_);
  // Two device reminders, then one row for each of the three runs that ended early.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], std::to_string(idZarizeni) + "|novak|Servis 501|chat: ok");
  EXPECT_EQ(rows[1], std::to_string(idZarizeni) + "|novak|Servis 502|chat: ok");
  EXPECT_EQ(rows[2], std::to_string(idBezDni) + "|||beh: Úloha " + std::to_string(idBezDni) +
                         " nemá ve sloupci dni počet dní, připomínky nelze vybrat.");
  EXPECT_EQ(rows[3], "99|||beh: Úloha s id 99 v tabulce ulohy neexistuje.");
  // The report the runner gives on standard error, without its line end.
  EXPECT_EQ(rows[4], std::to_string(idZakazka) + "|||beh: " + r.err.substr(0, r.err.size() - 2));
}

TEST_F(UlohaDatabase, HistoryOfBackupsWithTheFilePath) {
  const std::string folder = setup_.path() + "zalohy";
  fs::create_directory(folder);
  Task t;
  t.druh = "zalohovani";
  t.zprava = "hotovo~selhalo";
  t.kam = folder;
  t.dni = 0;
  const int id = insertTask(t);
  ASSERT_EQ(run(id).exitCode, 0);
  ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  const std::string file = fs::directory_iterator(folder)->path().filename().string();
  // The folder is joined into the SQL as it stands, which works only because this path has no
  // apostrophe.
  prikaz(con_, "update ulohy set kam='" + folder + "/chybi' where id=" + std::to_string(id));
  ASSERT_EQ(run(id).exitCode, 0);
  const auto log = logMessages(setup_.runLog());
  ASSERT_EQ(log.size(), 1u);
  const auto rows = historie(con_);
  ASSERT_EQ(rows.size(), 4u);
  const std::string ulohy = std::to_string(id) + "|";
  // A backup row has no komu; its kam names the folder and the file joined by a backslash, then ":
  // ok".
  EXPECT_EQ(rows[0], ulohy + "|hotovo|zaloha " + folder + "\\" + file + ": ok");
  EXPECT_EQ(rows[1], ulohy + "novak|hotovo|chat: ok");
  const std::string cesta = log[0].substr(log[0].rfind("Cesta: ") + 7);
  // The failed backup's path is the one the run-log line gives after "Cesta: ".
  EXPECT_EQ(rows[2], ulohy + "|selhalo|zaloha " + cesta + ": " + log[0]);
  EXPECT_EQ(rows[3], ulohy + "novak|selhalo|chat: ok");
}

// Without its table the history cannot be written: every delivery still goes
// out exactly once, and the run log says so once.
TEST_F(UlohaDatabase, AFailingHistoryInsertDoesNotStopTheDelivery) {
  prikaz(con_, "drop table historieagent");
  Task t;
  t.uzivatele = "novak;svobodova;";
  t.doemailu = true;
  const auto r = run(insertTask(t));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(peer_.messageCount(), 2);
  EXPECT_EQ(chatRows().size(), 4u);
  EXPECT_EQ(count("zpravychat"), 4);
  const auto log = logMessages(setup_.runLog());
  // Every history insert fails, yet only one line says so.
  ASSERT_EQ(log.size(), 1u) << setup_.runLog();
  EXPECT_EQ(log[0].rfind("Záznam historie běhu nelze zapsat: ", 0), 0u) << log[0];
  EXPECT_NE(log[0].find("historieagent"), std::string::npos) << log[0];
}

TEST_F(UlohaDatabase, HistoryRowsKeepToTheColumnWidth) {
  Task t;
  // With the subject "servis 1001: " in front, an emoji (two UTF-16 units) straddles the column's end.
  std::string zprava;
  // 3986 "č", each two UTF-8 bytes and one UTF-16 unit; with the 13 units of "servis 1001: " in
  // front, that makes 3999.
  for (int i = 0; i < 3986; ++i) zprava += "č";
  zprava += "\xF0\x9F\x98\x80" "ab";
  t.zprava = zprava;
  t.doemailu = true;
  ASSERT_EQ(run(insertTask(t)).exitCode, 0) << setup_.runLog();
  db::Statement q(con_);
  q.execute("select co,kam from historieagent order by id");
  ASSERT_TRUE(q.next());
  // 3986 * 2 counts bytes, since each "č" takes two.
  EXPECT_EQ(q.field(0).asText(), "servis 1001: " + zprava.substr(0, 3986 * 2)) << "cut before the emoji";
  EXPECT_EQ(q.field(1).asText(), "email: ok");
  ASSERT_TRUE(q.next());
  // The chat row has no subject in front, so the message's 3990 units fit whole.
  EXPECT_EQ(q.field(0).asText(), zprava) << "the chat message fits whole";
}

// The history's index comes with the table, or is added to a table an older
// version made; a view of that name is left alone.
TEST_F(UlohaDatabase, HistoryIndexMadeOnceWhereMissing) {
  // SetUp's aktualizujdb has already made the index.
  EXPECT_TRUE(indexexistuje(con_, kIndexHistorie));
  prikaz(con_, "drop table historieagent");
  prikaz(con_, kCreateHistorieagent);
  EXPECT_FALSE(indexexistuje(con_, kIndexHistorie));
  aktualizujdb(con_);
  EXPECT_TRUE(indexexistuje(con_, kIndexHistorie));
  // A second call, with the index in place, must not fail.
  EXPECT_NO_THROW(aktualizujdb(con_));
  prikaz(con_, "drop table historieagent");
  prikaz(con_, "create view historieagent as select id as idulohy from ulohy");
  // With a view in the table's place, no index is made and no error is raised.
  EXPECT_NO_THROW(aktualizujdb(con_));
  EXPECT_FALSE(indexexistuje(con_, kIndexHistorie));
}

}  // namespace
}  // namespace dorvik
