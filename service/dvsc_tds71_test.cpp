// The built service through the oldest driver it can meet: its poll query against a server that speaks TDS 7.1,
// so FreeTDS sends it in 7.1's forms (no ALL_HEADERS) and reads 7.1's answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/agent_tables.h"
#include "core/db/connection.h"
#include "core/settings_file.h"
#include "tests/common/setup_folder.h"
#include "tests/support/host_database.h"
#include "tests/support/standin_server.h"

namespace dorvik {
namespace {

using namespace std::chrono_literals;

TEST(DvscTds71, PollFindsTheDueTask) {
  test::StandinServer::Options o;
  o.clock = "2026-12-11 08:10:01";
  o.arguments = {"--tds-version", "7.1"};
  o.tdsVersion = "7.1";
  test::StandinServer server(o);
  test::seedHostDatabase(server, "vorlak");
  db::Connection con;
  con.open(server.connectionString("vorlak"), 10);
  aktualizujdb(con);
  // Task 1 is due at :10; task 2 at :10 too but expired.
  test::runScript(server, "vorlak", R"(
insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,zalozeno,platnostdo,aktivni) values (N'zakazka', N'1', N'novak;', N'', 0, 1, 7, '1899-12-30 08:10:00', '2026-12-01 09:00:00', '2027-12-31 00:00:00', 1)
insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,zalozeno,platnostdo,aktivni) values (N'zakazka', N'2', N'novak;', N'', 0, 1, 7, '1899-12-30 08:10:00', '2026-12-01 09:00:00', '2026-06-01 00:00:00', 1)
)");

  testing::SetupFolder setup;
  setup.addProgram("dvsc/dvsc");
  setup.writeFile("uloha", "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho \"ran $(cat paramsc)\" >> runs.txt\n");
  std::filesystem::permissions(setup / "uloha", std::filesystem::perms::owner_all);
  Nastaveni n;
  n.serverportle = server.serverPort();
  n.databazecb = "vorlak";
  n.heslole = "Heslo1";
  n.dvscse = 1;
  setup.writeSettings(n);

  auto dvsc = setup.start("dvsc/dvsc", {}, "dvsc.out");
  ASSERT_TRUE(testing::waitFor([&] { return setup.readFile("runs.txt") == "ran 1\n"; }, 20s))
      << setup.readFile("dvsc/dvsc.log") << setup.readFile("dvsc.out.err");
  EXPECT_EQ(dvsc->stop(), 0);
}

}  // namespace
}  // namespace dorvik
