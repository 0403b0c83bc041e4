// The built service and runner against a database that stops answering after login: the poll and the
// runner are both bounded, and the scheduling goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/agent_tables.h"
#include "core/db/connection.h"
#include "core/settings_file.h"
#include "tests/common/setup_folder.h"
#include "tests/support/host_database.h"
#include "tests/support/standin_server.h"
#include "tests/support/swallowing_proxy.h"

namespace dorvik {
namespace {

using namespace std::chrono_literals;

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search starts again one byte past each match, so overlapping matches count: "aa" in "aaa"
  // counts 2.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Two order reminders due at 8:10, the server's clock just past it.
class DvscPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    test::seedHostDatabase(server_, "vorlak");
    db::Connection con;
    con.open(server_.connectionString("vorlak"), 10);
    aktualizujdb(con);
    // Two identical tasks due at the same minute, so the tests can see whether the second launch
    // waits for the first.
    for (int i = 0; i < 2; ++i) {
      test::runScript(server_, "vorlak",
                      "insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,zalozeno,platnostdo,aktivni) "
                      "values (N'zakazka', N'<cislozakazky>', N'novak;', N'', 0, 1, 7, '1899-12-30 08:10:00', "
                      "'2026-12-01 09:00:00', '2027-12-31 00:00:00', 1)");
    }
    setup_.addProgram("uloha");
    setup_.addProgram("dvsc/dvsc");
  }

  // The service reaches the server only through proxy_, which can hold back the answer to a chosen
  // statement; each limit is written as an extra integer key in [setup].
  void writeSettings(const std::map<std::string, int>& limits) const {
    Nastaveni n;
    n.serverportle = proxy_.serverPort();
    n.databazecb = "vorlak";
    n.heslole = "Heslo1";
    n.chatusercb = "recepce";
    n.dvscse = 1;
    IniDocument doc;
    zapisnastaveni(doc, n);
    for (const auto& [key, value] : limits) doc.writeInteger("setup", key, value);
    saveSettingsFile(doc, setup_.path() + std::string(kSettingsFileName));
  }

  std::string log() const { return setup_.readFile("dvsc/dvsc.log"); }

  test::StandinServer server_{[] {
    test::StandinServer::Options o;
    // One second past the tasks' minute, so both are due at the first poll.
    o.clock = "2026-12-11 08:10:01";
    return o;
  }()};
  test::SwallowingProxy proxy_{server_.port()};
  testing::SetupFolder setup_;
};

TEST_F(DvscPeers, AStalledPollQueryEndsAtItsLimitAndThePollsGoOn) {
  proxy_.swallowAnswerTo(test::tdsText("select id from ulohy"));
  writeSettings({{"limitdotazu", 1}});
  auto dvsc = setup_.start("dvsc/dvsc", {}, "dvsc.out");
  // Three swallowed answers mean at least two polls were cancelled at the limit and a later poll
  // was still started.
  ASSERT_TRUE(testing::waitFor([&] { return proxy_.swallowed() >= 3; }, 60s)) << log();
  EXPECT_EQ(dvsc->stop(), 0);
  EXPECT_GE(occurrences(log(), ": The server did not answer within 1 s, the statement was cancelled (Timeout expired): "
                                "select id from ulohy"),
            2u)
      << "each stalled poll ends with a line: " << log();
  // A poll that got no answer launches no runner.
  EXPECT_EQ(occurrences(log(), "/uloha;"), 0u) << log();
}

TEST_F(DvscPeers, ARunnerThatNeverEndsIsEndedAtItsLimitAndTheNextTaskRuns) {
  // The runner's query gets no answer, and its own limit is far away: only the service's limit can end it.
  proxy_.swallowAnswerTo(test::tdsText("select * from opravy"));
  writeSettings({{"limitdotazu", 600}, {"limitulohy", 3}});
  auto dvsc = setup_.start("dvsc/dvsc", {}, "dvsc.out");
  const std::string ended = " byla ukončena: běžela déle než 3 s (limitulohy v [setup]), plánování pokračuje.\r\n";
  ASSERT_TRUE(testing::waitFor([&] { return occurrences(log(), ended) == 2; }, 60s)) << log();
  EXPECT_EQ(dvsc->stop(), 0);
  const std::string text = log();
  EXPECT_NE(text.find(": Úloha 1" + ended), std::string::npos) << text;
  EXPECT_NE(text.find(": Úloha 2" + ended), std::string::npos) << text;
  // Task 2's runner is launched only after task 1's runner was ended.
  EXPECT_LT(text.find(": Úloha 1" + ended), text.find("/uloha;2\r\n")) << "the second waited for the first's end";
}

TEST_F(DvscPeers, ARunnerEndedByItsQueryLimitLeavesItsExitCodeInTheServiceLog) {
  proxy_.swallowAnswerTo(test::tdsText("select * from opravy"));
  // With a one-second statement limit the runner ends on its own with code 1, well before any
  // service limit could end it.
  writeSettings({{"limitdotazu", 1}});
  auto dvsc = setup_.start("dvsc/dvsc", {}, "dvsc.out");
  ASSERT_TRUE(testing::waitFor([&] { return occurrences(log(), " neskončila řádně: návratový kód 1.\r\n") == 2; }, 60s))
      << log();
  EXPECT_EQ(dvsc->stop(), 0);
  // The service reports the exit code, and no line says it ended a runner itself.
  EXPECT_EQ(occurrences(log(), "byla ukončena"), 0u) << log();
}

}  // namespace
}  // namespace dorvik
