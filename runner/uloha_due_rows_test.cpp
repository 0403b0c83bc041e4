// The built runner over its due rows, with its traffic read off the wire: each user looked up once per run,
// each repeated statement prepared once and then executed by its handle, the rows read before the deliveries.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/agent_tables.h"
#include "core/db/connection.h"
#include "core/db/statement.h"
#include "core/mail/smtp_peer_test_support.h"
#include "tests/common/setup_folder.h"
#include "tests/support/agent_rows.h"
#include "tests/support/host_database.h"
#include "tests/support/shop_settings.h"
#include "tests/support/standin_server.h"
#include "tests/support/tds_request_log.h"

namespace dorvik {
namespace {

// Plain TDS, so that the request log can read it.
test::StandinServer::Options serverOptions() {
  test::StandinServer::Options o;
  o.clock = test::kHostDatabaseClock;
  o.arguments = {"--encrypt", "off"};
  return o;
}

// The host database with its two due orders; the runner reaches the server through the request log.
class UlohaDueRows : public ::testing::Test {
 protected:
  void SetUp() override {
    test::seedHostDatabase(server_, "vorlak");
    con_.open(server_.connectionString("vorlak"), 10);
    aktualizujdb(con_);
    setup_.addProgram("uloha");
    Nastaveni n = test::shopSettings(server_, peer_.tlsPort());
    n.serverportle = log_.serverPort();
    setup_.writeSettings(n);
  }

  void insertTask(const std::string& druh, const std::string& zprava, const std::string& uzivatele, bool doemailu) {
    db::Statement q(con_);
    q.setSql("insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,aktivni) values "
             "(:pdruh,:pzprava,:puzivatele,'',:pdoemailu,1,7,1)");
    q.setText("pdruh", druh);
    q.setText("pzprava", zprava);
    q.setText("puzivatele", uzivatele);
    q.setBool("pdoemailu", doemailu);
    q.execute();
  }

  // The requests of one run whose statement contains `text`.
  static std::vector<test::TdsRequest> running(const std::vector<test::TdsRequest>& requests, const std::string& text) {
    std::vector<test::TdsRequest> out;
    for (const auto& r : requests) {
      if (r.sql.find(text) != std::string::npos) out.push_back(r);
    }
    return out;
  }

  test::StandinServer server_{serverOptions()};
  test::TdsRequestLog log_{server_.port()};
  test::SmtpPeer peer_;
  db::Connection con_;
  testing::SetupFolder setup_;
};

// Two due orders, three recipients (one of them no user), mail and chat: today's deliveries with a
// select per user name and run, not per order and recipient, and each repeated statement's text sent once.
TEST_F(UlohaDueRows, EachUserLookedUpOnceAndEachRepeatedStatementSentOnce) {
  insertTask("zakazka", "Zakázka <cislozakazky>", "novak;svobodova;neexistuje;", true);
  log_.clear();
  const auto r = setup_.run("uloha", {"1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(peer_.messageCount(), 2);
  const auto requests = log_.requests();

  // The names in the order they are first needed: the mail's list (its empty last part too), then
  // each chat recipient, the chat sender after the first one.
  const auto lookedUp = [&](const std::string& select) {
    std::vector<std::string> names;
    for (const auto& q : running(requests, select)) names.push_back(q.values.empty() ? "?" : q.values.front());
    return names;
  };
  EXPECT_EQ(lookedUp("select email from users"), (std::vector<std::string>{"novak", "svobodova", "neexistuje", ""}));
  EXPECT_EQ(lookedUp("select userid from users"), (std::vector<std::string>{"novak", "recepce", "svobodova", "neexistuje"}));

  struct Case {
    const char* statement;
    std::size_t executions;
  };
  const Case cases[] = {
      {"select * from opravy where cislozakazky=", 2},  // a template row per order
      {"select email from users where uzivatel=", 4},
      {"select userid from users where uzivatel=", 4},
      {"insert into zpravychat ", 4},     // two orders for two users
      {"insert into chat ", 4},
      {"insert into historieagent ", 8},  // a mail and three chat rows per order
  };
  for (const Case& c : cases) {
    const auto executed = running(requests, c.statement);
    EXPECT_EQ(executed.size(), c.executions) << c.statement;
    EXPECT_EQ(std::count_if(executed.begin(), executed.end(), [](const auto& q) { return q.textSent; }), 1)
        << c.statement << ": the text goes once, later executions name it by its handle";
  }
}

// The rows are read before the first delivery; a key that is no integer still ends the run only
// where the row-by-row walk would meet it, after the rows before it are delivered.
TEST_F(UlohaDueRows, AKeyThatIsNoIntegerEndsTheRunAfterTheRowsBeforeIt) {
  prikaz(con_, "drop table devices");
  prikaz(con_, "create table devices (kod nvarchar(10), devicenumber int, nazev nvarchar(100), active bit, nextdate datetime)");
  prikaz(con_,
         "insert into devices values (N'501', 501, N'Kotel', 1, '2026-12-15 08:00:00');"
         "insert into devices values (N'x502', 502, N'Klimatizace', 1, '2026-12-16 08:00:00');"
         "insert into devices values (N'503', 503, N'Čerpadlo', 1, '2026-12-17 08:00:00')");
  insertTask("zarizeni", "Servis <nazev>", "novak;", false);
  const auto r = setup_.run("uloha", {"1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("'x502' is not a valid integer value"), std::string::npos) << r.err;
  EXPECT_EQ(test::chatRows(con_), std::vector<std::string>{"1|4|1|Servis Kotel"});
}

}  // namespace
}  // namespace dorvik
