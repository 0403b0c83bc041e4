// The built service with the real runner against two stand-in servers: outages, a server switch, catch-up, no duplicates.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sstream>

#include "core/agent_tables.h"
#include "core/db/connection.h"
#include "core/db/statement.h"
#include "core/settings_file.h"
#include "service/dvservice.h"
#include "service/promazhistorie.h"
#include "tests/common/closed_port.h"
#include "tests/common/setup_folder.h"
#include "tests/support/agent_rows.h"
#include "tests/support/host_database.h"
#include "tests/support/standin_server.h"

namespace dorvik {
namespace {

using namespace std::chrono_literals;

// Tasks 1-5 of kind "zakazka", each telling novak by chat:
// 1 due at :10, 2 at :10 but inactive, 3 at :10 but expired, 4 due at :11, 5 due at :09.
constexpr const char* kTasks = R"(
insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,zalozeno,platnostdo,aktivni) values (N'zakazka', N'úloha 1: <cislozakazky>', N'novak;', N'', 0, 1, 7, '1899-12-30 08:10:00', '2026-12-01 09:00:00', '2027-12-31 00:00:00', 1)
insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,zalozeno,platnostdo,aktivni) values (N'zakazka', N'úloha 2: <cislozakazky>', N'novak;', N'', 0, 1, 7, '1899-12-30 08:10:00', '2026-12-01 09:00:00', '2027-12-31 00:00:00', 0)
insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,zalozeno,platnostdo,aktivni) values (N'zakazka', N'úloha 3: <cislozakazky>', N'novak;', N'', 0, 1, 7, '1899-12-30 08:10:00', '2026-12-01 09:00:00', '2026-06-01 00:00:00', 1)
insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,zalozeno,platnostdo,aktivni) values (N'zakazka', N'úloha 4: <cislozakazky>', N'novak;', N'', 0, 1, 7, '1899-12-30 07:11:00', '2026-12-01 09:00:00', '2027-12-31 00:00:00', 1)
insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,zalozeno,platnostdo,aktivni) values (N'zakazka', N'úloha 5: <cislozakazky>', N'novak;', N'', 0, 1, 7, '1899-12-30 08:09:00', '2026-12-01 09:00:00', '2027-12-31 00:00:00', 1)
)";

// A host database with the agent tables and the five tasks, its clock starting at `clock`.
std::unique_ptr<test::StandinServer> hostServer(const std::string& clock) {
  test::StandinServer::Options o;
  o.clock = clock;
  auto server = std::make_unique<test::StandinServer>(o);
  test::seedHostDatabase(*server, "vorlak");
  db::Connection con;
  con.open(server->connectionString("vorlak"), 10);
  aktualizujdb(con);
  test::runScript(*server, "vorlak", kTasks);
  return server;
}


std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Dvsc, LaunchesEachDueTaskOnceAcrossOutagesAndAServerSwitch) {
  // Minute :09 on the first server; minutes :10 and :11 on the second, which the service must catch up.
  auto first = hostServer("2026-12-11 08:09:15");
  auto second = hostServer("2026-12-11 08:11:02");

  testing::SetupFolder setup;
  setup.addProgram("uloha");
  setup.addProgram("dvsc/dvsc");
  Nastaveni n;
  n.serverportle = "127.0.0.1," + std::to_string(testing::closedPort());
  n.databazecb = "vorlak";
  n.heslole = "Heslo1";
  n.chatusercb = "recepce";
  n.dvscse = 1;
  setup.writeSettings(n);

  auto log = [&] { return setup.readFile("dvsc/dvsc.log"); };
  auto dvsc = setup.start("dvsc/dvsc", {}, "dvsc.out");

  // Database down: one failure line per poll, and the service keeps polling.
  ASSERT_TRUE(testing::waitFor([&] { return occurrences(log(), ": 127.0.0.1:  chyba: DatabaseError, ") >= 2; }, 15s))
      << log();

  // The first server: minute :09 launches task 5, and the runner delivers on that server.
  n.serverportle = first->serverPort();
  setup.writeSettings(n);
  const std::string runner = setup.path() + "dvsc/../uloha;";
  ASSERT_TRUE(testing::waitFor([&] { return test::chatMessageCount(*first, "vorlak") == 2; }, 20s)) << log();

  // The second server is at :11: the missed minute :10 comes first, then :11.
  n.serverportle = second->serverPort();
  setup.writeSettings(n);
  ASSERT_TRUE(testing::waitFor([&] { return test::chatMessageCount(*second, "vorlak") == 4; }, 20s)) << log();
  std::this_thread::sleep_for(2500ms);  // a few more polls within minute :11
  EXPECT_EQ(dvsc->stop(), 0) << "SIGTERM ends the service normally";

  const std::string text = log();
  for (const char* id : {"5", "1", "4"}) EXPECT_EQ(occurrences(text, runner + id + "\r\n"), 1u) << id << "\n" << text;
  for (const char* id : {"2", "3"}) EXPECT_EQ(occurrences(text, runner + id + "\r\n"), 0u) << id << "\n" << text;
  EXPECT_LT(text.find(runner + "5\r\n"), text.find(runner + "1\r\n"));
  EXPECT_LT(text.find(runner + "1\r\n"), text.find(runner + "4\r\n")) << "the older minute first";
  EXPECT_EQ(setup.readFile("paramsc"), "4");
  EXPECT_EQ(occurrences(text, "nebyla spuštěna"), 0u) << text;
  EXPECT_EQ(setup.runLog(), "") << "the runner met no failure";
}

TEST(Dvsc, SlowRunnersRunOneAfterAnotherAndNoPollOverlaps) {
  auto server = hostServer("2026-12-11 08:10:01");
  test::runScript(*server, "vorlak", "update ulohy set cas='1899-12-30 08:10:00', aktivni=1, platnostdo='2027-12-31'");

  // A runner that takes two seconds and notes when it starts and ends, with the id it was handed.
  testing::SetupFolder setup;
  setup.addProgram("dvsc/dvsc");
  setup.writeFile("uloha",
                  "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho \"start $(cat paramsc)\" >> runs.txt\nsleep 2\n"
                  "echo \"end $(cat paramsc)\" >> runs.txt\n");
  std::filesystem::permissions(setup / "uloha", std::filesystem::perms::owner_all);
  Nastaveni n;
  n.serverportle = server->serverPort();
  n.databazecb = "vorlak";
  n.heslole = "Heslo1";
  n.dvscse = 1;
  setup.writeSettings(n);

  auto dvsc = setup.start("dvsc/dvsc", {}, "dvsc.out");
  ASSERT_TRUE(testing::waitFor([&] { return occurrences(setup.readFile("runs.txt"), "end") == 5; }, 40s))
      << setup.readFile("runs.txt");
  std::this_thread::sleep_for(1500ms);  // polls that follow, still within minute :10
  dvsc->stop();
  EXPECT_EQ(setup.readFile("runs.txt"),
            "start 1\nend 1\nstart 2\nend 2\nstart 3\nend 3\nstart 4\nend 4\nstart 5\nend 5\n")
      << "each due task once, strictly one runner at a time, while ticks fell due every second";
}

// A setup folder with the service, settings naming `serverport` (polled every second) and a runner script.
void prepare(testing::SetupFolder& setup, const std::string& serverport, const std::string& runner) {
  setup.addProgram("dvsc/dvsc");
  setup.writeFile("uloha", "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n" + runner + "\n");
  std::filesystem::permissions(setup / "uloha", std::filesystem::perms::owner_all);
  Nastaveni n;
  n.serverportle = serverport;
  n.databazecb = "vorlak";
  n.heslole = "Heslo1";
  n.dvscse = 1;
  setup.writeSettings(n);
}

TEST(Dvsc, ALogThatCannotBeWrittenGoesToStandardErrorAndTheTasksStillRun) {
  auto server = hostServer("2026-12-11 08:10:01");
  testing::SetupFolder setup;
  prepare(setup, server->serverPort(), "echo \"ran $(cat paramsc)\" >> runs.txt");
  std::filesystem::create_directories(setup / "dvsc/dvsc.log");  // a folder where the log should be

  auto dvsc = setup.start("dvsc/dvsc", {}, "dvsc.out");
  ASSERT_TRUE(testing::waitFor([&] { return setup.readFile("runs.txt") == "ran 1\n"; }, 20s))
      << setup.readFile("dvsc.out.err");
  EXPECT_EQ(dvsc->stop(), 0) << "the service kept running";
  const std::string err = setup.readFile("dvsc.out.err");
  EXPECT_NE(err.find("dvservice: Nelze zapsat do dvsc.log (Cannot open file \"" + setup.path() + "dvsc/dvsc.log\": "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(": " + server->host() + ": " + setup.path() + "dvsc/../uloha;1\n"), std::string::npos)
      << "the launch line, whole, on standard error:\n" << err;
}

TEST(Dvsc, AStopDuringARunLaunchesNothingMore) {
  struct Case {
    const char* name;
    bool runnerStoppedToo;  // as systemd stops the whole group; otherwise the runner would go on for a minute
  };
  for (const Case c : {Case{"the runner is stopped with the service", true},
                       Case{"the runner goes on: ended after its grace", false}}) {
    SCOPED_TRACE(c.name);
    auto server = hostServer("2026-12-11 08:10:01");
    test::runScript(*server, "vorlak", "update ulohy set cas='1899-12-30 08:10:00', aktivni=1, platnostdo='2027-12-31'");
    testing::SetupFolder setup;
    // Notes its id and the pids of the service and itself, then sleeps a minute.
    prepare(setup, server->serverPort(),
            "echo \"start $(cat paramsc)\" >> runs.txt\necho \"$PPID $$\" > pids.txt\nexec sleep 60");

    auto dvsc = setup.start("dvsc/dvsc", {}, "dvsc.out");
    ASSERT_TRUE(testing::waitFor([&] { return setup.readFile("pids.txt").find('\n') != std::string::npos; }, 20s))
        << setup.readFile("dvsc/dvsc.log");
    std::istringstream pids(setup.readFile("pids.txt"));
    int service = 0, runner = 0;
    pids >> service >> runner;
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(service, SIGTERM), 0);
    if (c.runnerStoppedToo) ::kill(runner, SIGTERM);
    EXPECT_EQ(dvsc->stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 40s) << "the service did not wait for the runner's minute";

    EXPECT_EQ(setup.readFile("runs.txt"), "start 1\n") << "nothing launched after the stop";
    EXPECT_TRUE(::kill(runner, 0) != 0 && errno == ESRCH) << "the runner is gone";
    const std::string log = setup.readFile("dvsc/dvsc.log");
    EXPECT_EQ(occurrences(log, "/uloha;"), 1u) << log;
    EXPECT_EQ(occurrences(log, ": Úloha 1 byla ukončena: služba se zastavuje a úloha neskončila do 5 s.\r\n"),
              c.runnerStoppedToo ? 0u : 1u)
        << log;
  }
}

TEST(Dvsc, APollingServiceMapsNoOpenSslCryptoLibrary) {
  // The service's one digest (the settings' MD5) must not pull in libcrypto, which alone would hold
  // about 3 MB of the idle service resident. The runner reads its service's maps while the service waits for it:
  // by then the poll has reloaded the settings and connected through the driver, encrypted.
  auto server = hostServer("2026-12-11 08:10:01");
  testing::SetupFolder setup;
  prepare(setup, server->serverPort(), "cat /proc/$PPID/maps > maps.tmp && mv maps.tmp maps.txt");
  auto dvsc = setup.start("dvsc/dvsc", {}, "dvsc.out");
  ASSERT_TRUE(testing::waitFor([&] { return !setup.readFile("maps.txt").empty(); }, 20s))
      << setup.readFile("dvsc/dvsc.log");
  EXPECT_EQ(dvsc->stop(), 0);
  const std::string maps = setup.readFile("maps.txt");
  EXPECT_NE(maps.find("libtdsodbc"), std::string::npos) << "the poll connected through the driver\n" << maps;
  EXPECT_NE(maps.find("libnettle"), std::string::npos) << maps;
  EXPECT_EQ(maps.find("libcrypto.so"), std::string::npos) << maps;
}

TEST(Dvsc, WrongArgumentsPrintTheUsageAndStartNothing) {
  testing::SetupFolder setup;
  prepare(setup, "127.0.0.1," + std::to_string(testing::closedPort()), "echo ran >> runs.txt");
  const std::vector<std::vector<std::string>> cases = {{"--help"}, {"/instal"}, {"/silent"}, {"/install", "/uninstall"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    // Started in the background: a dvsc that took the arguments for a start would poll until stopped.
    auto dvsc = setup.start("dvsc/dvsc", args, "dvsc.out");
    EXPECT_TRUE(dvsc->endsWithin(10s)) << "it took the arguments for a start";
    EXPECT_EQ(dvsc->stop(), 2);
    EXPECT_NE(setup.readFile("dvsc.out.err").find("Použití: dvsc [/install | /uninstall] [/silent]\n"),
              std::string::npos)
        << setup.readFile("dvsc.out.err");
    EXPECT_FALSE(std::filesystem::exists(setup / "dvsc/dvsc.log")) << "no poll ran";
  }
}

TEST(Dvsc, ASecondCopyOnTheSameSetupFolderRefusesToRun) {
  testing::SetupFolder setup;
  prepare(setup, "127.0.0.1," + std::to_string(testing::closedPort()), "echo ran >> runs.txt");
  const std::string failure = ": 127.0.0.1:  chyba: DatabaseError, ";
  auto first = setup.start("dvsc/dvsc", {}, "first.out");
  ASSERT_TRUE(testing::waitFor([&] { return occurrences(setup.readFile("dvsc/dvsc.log"), failure) >= 1; }, 15s));

  auto second = setup.start("dvsc/dvsc", {}, "second.out");
  const std::string refusal = "Služba dvsc v této složce už běží (zámek \"" + setup.path() +
                              "dvsc/dvsc.lock\" drží jiný proces), druhá kopie se ukončuje.";
  EXPECT_TRUE(testing::waitFor([&] { return setup.readFile("second.out.err").find(refusal) != std::string::npos; }, 10s))
      << setup.readFile("second.out.err");
  EXPECT_EQ(second->stop(), 1);
  EXPECT_EQ(occurrences(setup.readFile("dvsc/dvsc.log"), ": : " + refusal + "\r\n"), 1u) << setup.readFile("dvsc/dvsc.log");

  const std::size_t polls = occurrences(setup.readFile("dvsc/dvsc.log"), failure);
  EXPECT_TRUE(testing::waitFor([&] { return occurrences(setup.readFile("dvsc/dvsc.log"), failure) > polls; }, 10s))
      << "the first copy polls on";
  EXPECT_EQ(first->stop(), 0);
}

TEST(Dvsc, InstallAndUninstallAnswerOnTheConsoleOnly) {
  struct stat st {};
  if (::stat("/run/systemd/system", &st) == 0) GTEST_SKIP() << "systemd runs here: /install would really install";
  testing::SetupFolder setup;
  prepare(setup, "127.0.0.1," + std::to_string(testing::closedPort()), "echo ran >> runs.txt");
  Nastaveni n;
  n.dvscse = 0;  // the reload at a start logs this; a registration is not a start
  setup.writeSettings(n);
  for (const char* action : {"install", "uninstall"}) {
    const testing::RunResult r = setup.run("dvsc/dvsc", {std::string("/") + action});
    EXPECT_EQ(r.exitCode, 1) << action;
    EXPECT_EQ(r.err, std::string("Error: Cannot ") + action +
                         " the service: no service manager is running on this computer (systemd was not found).\n");
  }
  EXPECT_FALSE(std::filesystem::exists(setup / "dvsc/dvsc.log")) << setup.readFile("dvsc/dvsc.log");
}

// ---- Retention of the run history ----

// A host database at 2026-12-11 08:10 whose history holds rows of the given ages in days, oldest first.
class Historie : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = hostServer("2026-12-11 08:10:00");
    con_.open(server_->connectionString("vorlak"), 10);
    prikaz(con_, "delete from ulohy");  // the polls launch nothing
  }
  void pridej(int pocet, int stari) {
    for (int i = 0; i < pocet; ++i) {
      prikaz(con_, "insert into historieagent (idulohy,kdy,komu,co,kam) values (" + std::to_string(stari) +
                       ",dateadd(day,-" + std::to_string(stari) + ",getdate()),'novak','zpráva','chat: ok')");
    }
  }
  // The ages (kept in idulohy) of the rows left, in id order.
  std::vector<int> zbyva() {
    db::Statement q(con_);
    q.execute("select idulohy from historieagent order by id");
    std::vector<int> out;
    while (q.next()) out.push_back(static_cast<int>(q.field(0).asInt()));
    return out;
  }
  // A service module whose settings point at the server, with the history kept `dni` days.
  std::unique_ptr<Tdvservice> sluzba(int dni) {
    IniDocument doc;
    Nastaveni n;
    n.serverportle = server_->serverPort();
    n.databazecb = "vorlak";
    n.heslole = "Heslo1";
    zapisnastaveni(doc, n);
    doc.writeInteger("setup", std::string(kKlicHistorieDni), dni);
    std::filesystem::create_directories(setup_ / "dvsc");
    saveSettingsFile(doc, setup_ / "dorvik");
    auto s = std::make_unique<Tdvservice>(setup_ / "dvsc/");
    s->ServiceCreate();
    return s;
  }

  std::unique_ptr<test::StandinServer> server_;
  db::Connection con_;
  testing::SetupFolder setup_;
};

TEST_F(Historie, OnlyRowsOlderThanTheKeptDaysGoInBatches) {
  pridej(23, 400);
  pridej(2, 366);
  pridej(3, 364);
  pridej(2, 0);
  const Promazani prvni = promazhistorii(con_, 365, 10, 2);
  EXPECT_EQ(prvni.smazano, 20);
  EXPECT_EQ(prvni.davek, 2);
  EXPECT_FALSE(prvni.hotovo) << "the batch limit was reached with old rows left";
  const Promazani druhy = promazhistorii(con_, 365, 10, 2);
  EXPECT_EQ(druhy.smazano, 5);
  EXPECT_EQ(druhy.davek, 1);
  EXPECT_TRUE(druhy.hotovo);
  EXPECT_EQ(zbyva(), (std::vector<int>{364, 364, 364, 0, 0}));
}

// The service removes old rows once a server day, after its launches; 0 days keeps everything.
TEST_F(Historie, TheServicePrunesOnceADayAsTheSettingSays) {
  pridej(3, 40);
  pridej(1, 10);
  auto nic = sluzba(0);
  nic->Timer1Timer();
  EXPECT_EQ(zbyva(), (std::vector<int>{40, 40, 40, 10}));

  auto mesic = sluzba(30);
  mesic->Timer1Timer();
  EXPECT_EQ(zbyva(), std::vector<int>{10});
  pridej(1, 50);
  mesic->Timer1Timer();
  EXPECT_EQ(zbyva(), (std::vector<int>{10, 50})) << "the day's retention is done";
  EXPECT_FALSE(std::filesystem::exists(setup_ / "dvsc/dvsc.log")) << setup_.readFile("dvsc/dvsc.log");
}

TEST_F(Historie, ATableThatCannotBePrunedIsLoggedOnceADay) {
  prikaz(con_, "drop table historieagent");
  auto s = sluzba(30);
  s->Timer1Timer();
  s->Timer1Timer();
  const std::string log = setup_.readFile("dvsc/dvsc.log");
  EXPECT_EQ(occurrences(log, "Historii běhů nelze promazat: "), 1u) << log;
  EXPECT_NE(log.find("historieagent"), std::string::npos) << log;
}

}  // namespace
}  // namespace dorvik
