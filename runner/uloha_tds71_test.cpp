// The built runner through the oldest driver it can meet: a server that speaks TDS 7.1, so FreeTDS sends
// its requests in 7.1's forms (no ALL_HEADERS) and reads 7.1's answers (2-byte user types, 4-byte row counts).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/agent_tables.h"
#include "core/db/connection.h"
#include "core/db/statement.h"
#include "core/mail/smtp_peer_test_support.h"
#include "tests/common/setup_folder.h"
#include "tests/support/agent_rows.h"
#include "tests/support/host_database.h"
#include "tests/support/shop_settings.h"
#include "tests/support/standin_server.h"

namespace dorvik {
namespace {

// The stand-in answers every login in TDS 7.1, the runner's own connection string
// (TDS_Version=7.4) unchanged; the test's connection asks for 7.1 itself.
test::StandinServer::Options tds71() {
  test::StandinServer::Options o;
  o.clock = "2026-12-11 08:10:00";
  o.arguments = {"--tds-version", "7.1"};
  o.tdsVersion = "7.1";
  return o;
}

class UlohaTds71 : public ::testing::Test {
 protected:
  void SetUp() override {
    test::seedHostDatabase(server_, "vorlak");
    con_.open(server_.connectionString("vorlak"), 10);
    aktualizujdb(con_);
    setup_.addProgram("uloha");
    setup_.writeSettings(test::shopSettings(server_, peer_.tlsPort()));
  }

  int insertTask(const std::string& druh, const std::string& zprava) {
    test::UlohaRow t;
    t.druh = druh;
    t.zprava = zprava;
    return test::insertTask(con_, t);
  }

  test::StandinServer server_{tds71()};
  test::SmtpPeer peer_;
  db::Connection con_;
  testing::SetupFolder setup_;
};

// The reminder runs of both kinds give the same chat rows as at TDS 7.4.
TEST_F(UlohaTds71, RemindersOfOrdersAndDevices) {
  struct Case {
    const char* druh;
    const char* zprava;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"zakazka", "Zakázka <cislozakazky> do <predatumzhotoveni>",
       {"1|4|1|Zakázka 1001 do 14.12.2026 16:00:00", "2|4|1|Zakázka 1002 do 9.12.2026 12:00:00"}},
      {"zarizeni", "Servis <nazev> (<devicenumber>) dne <NEXTDATE>",
       {"3|4|1|Servis Kotel Vaillant ecoTEC (501) dne 15.12.2026 8:00:00", "4|4|1|Servis Klimatizace Daikin (502) dne 1.9.2026 8:00:00"}},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.druh);
    const auto r = setup_.run("uloha", {std::to_string(insertTask(c.druh, c.zprava))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(setup_.runLog(), "");
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(test::chatRows(con_), expected);
  }
}

}  // namespace
}  // namespace dorvik
