// The built service with the real runner against two stand-in servers: outages, a server switch, catch-up, no duplicates.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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
#include "tests/common/temp_folder.h"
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

// A host database with the agent tables and the five tasks, its clock starting at `clock`; with
// `data`, the databases are kept in that folder, so that a later server with another clock finds them.
std::unique_ptr<test::StandinServer> hostServer(const std::string& clock, const std::string& data = {}) {
  test::StandinServer::Options o;
  o.clock = clock;
  if (!data.empty()) {
    o.arguments = {"--data", data};
    if (std::filesystem::exists(std::filesystem::path(data) / "vorlak.sqlite")) return std::make_unique<test::StandinServer>(o);
  }
  auto server = std::make_unique<test::StandinServer>(o);
  test::seedHostDatabase(*server, "vorlak");
  db::Connection con;
  con.open(server->connectionString("vorlak"), 10);
  aktualizujdb(con);
  test::runScript(*server, "vorlak", kTasks);
  return server;
}

// The rows of behyuloh in id order: "idulohy|planovano|vysledek|zprava|closed", NULL as "NULL".
std::vector<std::string> behy(const test::StandinServer& server) {
  db::Connection con;
  con.open(server.connectionString("vorlak"), 10);
  db::Statement q(con);
  q.execute("select idulohy,convert(varchar(19),planovano,120),isnull(cast(vysledek as varchar(10)),'NULL'),"
            "isnull(zprava,'NULL'),case when konec is null or konec<zacatek then 'open' else 'closed' end "
            "from behyuloh order by id");
  std::vector<std::string> rows;
  while (q.next()) {
    std::string row;
    for (std::size_t i = 0; i < 5; ++i) row += (i == 0 ? "" : "|") + q.field(i).asText();
    rows.push_back(row);
  }
  return rows;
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

TEST(Dvsc, ARestartWithinTheMinuteLaunchesNothingTwice) {
  auto server = hostServer("2026-12-11 08:10:00");  // task 1 is due
  testing::SetupFolder setup;
  setup.addProgram("uloha");
  setup.addProgram("dvsc/dvsc");
  Nastaveni n;
  n.serverportle = server->serverPort();
  n.databazecb = "vorlak";
  n.heslole = "Heslo1";
  n.chatusercb = "recepce";
  n.dvscse = 1;
  setup.writeSettings(n);
  auto log = [&] { return setup.readFile("dvsc/dvsc.log"); };
  const std::string runner = setup.path() + "dvsc/../uloha;";

  auto first = setup.start("dvsc/dvsc", {}, "first.out");
  ASSERT_TRUE(testing::waitFor([&] { return behy(*server) == std::vector<std::string>{"1|2026-12-11 08:10:00|0|NULL|closed"}; }, 20s))
      << log();
  EXPECT_EQ(test::chatMessageCount(*server, "vorlak"), 2);
  EXPECT_EQ(first->stop(), 0);

  // Task 2, switched on for the same minute, shows when the restarted service has polled.
  test::runScript(*server, "vorlak", "update ulohy set aktivni=1 where id=2");
  auto second = setup.start("dvsc/dvsc", {}, "second.out");
  ASSERT_TRUE(testing::waitFor([&] { return behy(*server).size() == 2 && behy(*server)[1].ends_with("|closed"); }, 20s))
      << log();
  EXPECT_EQ(second->stop(), 0);
  EXPECT_EQ(behy(*server), (std::vector<std::string>{"1|2026-12-11 08:10:00|0|NULL|closed",
                                                      "2|2026-12-11 08:10:00|0|NULL|closed"}));
  EXPECT_EQ(occurrences(log(), runner + "1\r\n"), 1u) << log();
  EXPECT_EQ(test::chatMessageCount(*server, "vorlak"), 4) << "each task's reminders delivered once";
  EXPECT_EQ(setup.runLog(), "") << "the runner met no failure";
}

TEST(Dvsc, AClockSetBackMoreThanThreeHoursLaunchesNoMinuteAgain) {
  testing::TempFolder data;  // one database for the server's three clocks
  testing::SetupFolder setup;
  prepare(setup, "127.0.0.1," + std::to_string(testing::closedPort()), "echo \"ran $1\" >> runs.txt");
  auto switchTo = [&](const test::StandinServer& server) {
    Nastaveni n;
    n.serverportle = server.serverPort();
    n.databazecb = "vorlak";
    n.heslole = "Heslo1";
    n.dvscse = 1;
    setup.writeSettings(n);
  };
  auto runs = [&] { return setup.readFile("runs.txt"); };
  // The service has closed the rows of its runs on that server (before the server goes away).
  auto closed = [](const test::StandinServer& server, std::size_t rows) {
    const std::vector<std::string> r = behy(server);
    return r.size() == rows && std::ranges::all_of(r, [](const std::string& row) { return row.ends_with("|closed"); });
  };
  auto dvsc = setup.start("dvsc/dvsc", {}, "dvsc.out");
  {
    auto server = hostServer("2026-12-11 08:10:00", data.path());
    switchTo(*server);
    ASSERT_TRUE(testing::waitFor([&] { return closed(*server, 1); }, 20s)) << setup.readFile("dvsc/dvsc.log");
    EXPECT_EQ(runs(), "ran 1\n");
  }
  {
    // 11:30: the last hour is caught up (:09, :10 and :11 of hour 11), and 08:10 falls out of the memory's three hours.
    auto server = hostServer("2026-12-11 11:30:00", data.path());
    switchTo(*server);
    ASSERT_TRUE(testing::waitFor([&] { return closed(*server, 4); }, 20s)) << runs() << setup.readFile("dvsc/dvsc.log");
    EXPECT_EQ(runs(), "ran 1\nran 5\nran 1\nran 4\n");
  }
  auto server = hostServer("2026-12-11 08:10:00", data.path());  // set back by 3 h 20 min
  // Task 2, switched on for minute :10, shows when the service has polled the new time.
  test::runScript(*server, "vorlak", "update ulohy set aktivni=1 where id=2");
  switchTo(*server);
  ASSERT_TRUE(testing::waitFor([&] { return runs().ends_with("ran 2\n") && closed(*server, 5); }, 20s))
      << runs() << setup.readFile("dvsc/dvsc.log");
  EXPECT_EQ(dvsc->stop(), 0);
  EXPECT_EQ(runs(), "ran 1\nran 5\nran 1\nran 4\nran 2\n") << "task 1 of 08:10 not again";
  EXPECT_EQ(behy(*server), (std::vector<std::string>{
                               "1|2026-12-11 08:10:00|0|NULL|closed", "5|2026-12-11 11:09:00|0|NULL|closed",
                               "1|2026-12-11 11:10:00|0|NULL|closed", "4|2026-12-11 11:11:00|0|NULL|closed",
                               "2|2026-12-11 08:10:00|0|NULL|closed"}));
}

TEST(Dvsc, OnAFullDiskNoTaskRunsRatherThanTheOneOfTheOldHandOff) {
  // The service runs in a private user and mount namespace from a small tmpfs (the setup folder),
  // filled to the last byte: its own program bound in, the settings, the runner script and the
  // hand-off file that the last launch left with task 5.
  testing::TempFolder disk;
  if (std::system(("/usr/bin/unshare -rm sh -c 'mount -t tmpfs -o size=4k tmpfs " + disk.path() + "' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "no private mount namespace here (unshare -rm), so no full file system to run on";
  }
  auto server = hostServer("2026-12-11 08:10:00");
  test::runScript(*server, "vorlak", "update ulohy set aktivni=1 where id=2");  // tasks 1 and 2 are due
  testing::SetupFolder setup;
  prepare(setup, server->serverPort(), "echo \"ran $1 paramsc=$(cat paramsc)\" >> " + setup.path() + "runs.txt");
  setup.writeFile("paramsc", "5");
  const std::string d = disk.path();
  const std::string script = "mount -t tmpfs -o size=64k tmpfs " + d + " && mkdir " + d + "dvsc && cp " + setup.path() +
                             "dorvik " + setup.path() + "uloha " + setup.path() + "paramsc " + d + " && touch " + d +
                             "dvsc/dvsc && mount --bind " + setup.path() + "dvsc/dvsc " + d + "dvsc/dvsc && { dd if=/dev/zero of=" +
                             d + "plno bs=1k 2>/dev/null; exec " + d + "dvsc/dvsc; }";
  testing::BackgroundProcess dvsc("/usr/bin/unshare", {"-rm", "sh", "-c", script}, setup / "dvsc.out");
  ASSERT_TRUE(testing::waitFor([&] { return behy(*server).size() == 2 && behy(*server)[1].ends_with("|closed"); }, 20s))
      << setup.readFile("dvsc.out.err");
  EXPECT_EQ(dvsc.stop(), 0);

  EXPECT_EQ(setup.readFile("runs.txt"), "") << "neither task 5 nor any other ran";
  const std::string reason = "3|číslo úlohy nelze předat, soubor \"" + d + "dvsc/../paramsc\" nelze zapsat (Cannot write file \"" +
                             d + "dvsc/../paramsc\": No space left on device)|closed";
  EXPECT_EQ(behy(*server), (std::vector<std::string>{"1|2026-12-11 08:10:00|" + reason, "2|2026-12-11 08:10:00|" + reason}));
  // dvsc.log is on the full disk too: its lines go to standard error.
  const std::string err = setup.readFile("dvsc.out.err");
  for (const char* id : {"1", "2"}) {
    EXPECT_NE(err.find(std::string("Úloha ") + id + " nebyla spuštěna: číslo úlohy nelze předat"), std::string::npos) << err;
  }
  EXPECT_EQ(err.find("/uloha;"), std::string::npos) << "no launch line: " << err;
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
    EXPECT_EQ(r.err, std::string("Chyba: Službu nelze ") + (action == std::string("install") ? "nainstalovat" : "odinstalovat") +
                         ": na tomto počítači neběží správce služeb (systemd nebyl nalezen).\n");
  }
  EXPECT_FALSE(std::filesystem::exists(setup / "dvsc/dvsc.log")) << setup.readFile("dvsc/dvsc.log");
}

// ---- The launch record behyuloh ----

// Each way a launch ends, as its row records it: a service module polls minute 08:10, when task 1 is due.
TEST(Behyuloh, EveryLaunchLeavesOneClosedRowWithItsOutcome) {
  auto server = hostServer("2026-12-11 08:10:00");
  db::Connection con;
  con.open(server->connectionString("vorlak"), 10);
  struct Case {
    const char* name;
    const char* runner;  // the runner script's body; nullptr: no runner
    bool handOffBlocked;
    std::string outcome;  // vysledek|zprava, with <setup> for the setup folder
  };
  const Case cases[] = {
      {"ends well", "exit 0", false, "0|NULL"},
      {"fails", "exit 3", false, "1|neskončila řádně: návratový kód 3"},
      {"outlasts limitulohy", "exec sleep 30", false, "2|ukončena: běžela déle než 2 s (limitulohy v [setup])"},
      {"no runner", nullptr, false, "3|program \"<setup>dvsc/../uloha\" nelze spustit: soubor neexistuje"},
      {"hand-off file cannot be written", "exit 0", true,
       "3|číslo úlohy nelze předat, soubor \"<setup>dvsc/../paramsc\" nelze zapsat (Cannot replace file "
       "\"<setup>dvsc/../paramsc\": Is a directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prikaz(con, "delete from behyuloh");
    testing::SetupFolder setup;
    std::filesystem::create_directories(setup / "dvsc");
    if (c.runner != nullptr) {
      setup.writeFile("uloha", std::string("#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho \"ran $1\" >> runs.txt\n") + c.runner + "\n");
      std::filesystem::permissions(setup / "uloha", std::filesystem::perms::owner_all);
    }
    if (c.handOffBlocked) std::filesystem::create_directories(setup / "paramsc/blocked");
    IniDocument doc;
    Nastaveni n;
    n.serverportle = server->serverPort();
    n.databazecb = "vorlak";
    n.heslole = "Heslo1";
    zapisnastaveni(doc, n);
    doc.writeInteger("setup", "limitulohy", 2);
    saveSettingsFile(doc, setup / "dorvik");
    Tdvservice sluzba(setup / "dvsc/");
    sluzba.ServiceCreate();
    sluzba.Timer1Timer();

    std::string outcome = c.outcome;
    for (auto at = outcome.find("<setup>"); at != std::string::npos; at = outcome.find("<setup>")) {
      outcome.replace(at, 7, setup.path());
    }
    EXPECT_EQ(behy(*server), std::vector<std::string>{"1|2026-12-11 08:10:00|" + outcome + "|closed"});
    const bool started = c.runner != nullptr && !c.handOffBlocked;
    EXPECT_EQ(setup.readFile("runs.txt"), started ? "ran 1\n" : "");
    const std::string log = setup.readFile("dvsc/dvsc.log");
    EXPECT_EQ(occurrences(log, "Úloha 1 nebyla spuštěna: "), c.outcome.starts_with("3|") ? 1u : 0u) << log;

    sluzba.Timer1Timer();
    EXPECT_EQ(behy(*server).size(), 1u) << "the minute is launched once, whatever the outcome";
  }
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
  // A view in its place, which the service's table check takes for the table and which takes no delete.
  prikaz(con_, "drop table historieagent");
  prikaz(con_, "create view historieagent as select id,zalozeno as kdy from ulohy");
  auto s = sluzba(30);
  s->Timer1Timer();
  s->Timer1Timer();
  const std::string log = setup_.readFile("dvsc/dvsc.log");
  EXPECT_EQ(occurrences(log, "Historii běhů nelze promazat: "), 1u) << log;
  EXPECT_NE(log.find("historieagent"), std::string::npos) << log;
}

}  // namespace
}  // namespace dorvik
