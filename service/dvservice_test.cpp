// The service module without a database: log lines, hand-off file, launches, interval and connection failures.
#include "service/dvservice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>

#include "core/nastaveni.h"
#include "core/settings_file.h"
#include "platform/error.h"
#include "platform/file_append.h"
#include "service/zapislogsluzby.h"
#include "tests/common/closed_port.h"
#include "tests/common/temp_folder.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;

// The expected layout is day.month.year, the hour without a leading zero, then the server name and
// the message, each followed by ": ", and a CRLF end; an empty server name still keeps its
// separator, which gives ": : ".
TEST(Zapislogsluzby, LineLayout) {
  // The C time locale keeps the expected text the same whatever locale the test environment has.
  std::setlocale(LC_TIME, "C");
  EXPECT_EQ(radeklogusluzby(DateTime{2026, 12, 11, 8, 15, 2, 0}, "db.example.test", "zprava"),
            "11.12.2026 8:15:02: db.example.test: zprava\r\n");
  EXPECT_EQ(radeklogusluzby(DateTime{2026, 12, 11, 8, 15, 2, 0}, "", "zprava"), "11.12.2026 8:15:02: : zprava\r\n")
      << "no server name before the first connection attempt";
}

TEST(Zapislogsluzby, AMessageWithLineBreaksStaysOnOneLine) {
  std::setlocale(LC_TIME, "C");
  // A CRLF pair counts as one break and a lone CR or LF as one each, and every break becomes " |
  // "; so "a\n\r\nb" gives two separators with nothing between them, and a trailing CRLF leaves a
  // trailing separator.
  const struct {
    const char* zprava;
    const char* radek;
  } cases[] = {
      {"[FreeTDS][SQL Server]Login failed\r\n[FreeTDS][SQL Server]Unable to connect",
       "[FreeTDS][SQL Server]Login failed | [FreeTDS][SQL Server]Unable to connect"},
      {"a\nb\rc", "a | b | c"},
      {"a\n\r\nb", "a |  | b"},
      {"konec\r\n", "konec | "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(radeklogusluzby(DateTime{2026, 12, 11, 8, 15, 2, 0}, "db", c.zprava),
              std::string("11.12.2026 8:15:02: db: ") + c.radek + "\r\n")
        << c.zprava;
  }
}

// A setup folder with the service in its subfolder dvsc and a stand-in runner script.
class Sluzba : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service sits in setup_/dvsc/, so it finds the settings "dorvik", the runner "uloha" and
    // the hand-off "paramsc" one level up, as the "../" in the expected log paths shows.
    fs::create_directory(setup_ + "dvsc");
    std::setlocale(LC_TIME, "C");
  }

  std::string serviceFolder() const { return setup_ + "dvsc/"; }
  std::string serviceLog() const {
    const std::string path = serviceFolder() + "dvsc.log";
    // Gives an empty text when there is no log file, so a test can assert that nothing was logged.
    return platform::fileExists(path) ? platform::readWholeFile(path) : "";
  }
  // A runner that records its arguments and the hand-off file it found.
  void installRunner() const {
    // The runner appends its argument count, its first argument and the hand-off file's content at
    // start to runs.txt beside itself, so a test sees both ways the id reached it.
    std::ofstream(setup_ + "uloha") << "#!/bin/sh\necho \"args=$# $1 paramsc=$(cat \"$(dirname \"$0\")/paramsc\")\" >> \"$(dirname \"$0\")/runs.txt\"\n";
    ::chmod((setup_ + "uloha").c_str(), 0755);
  }
  void writeSettings(const Nastaveni& n) const {
    IniDocument doc;
    zapisnastaveni(doc, n);
    // The file is written where the service looks for it, setup_/dvsc/../dorvik; a plain text in
    // this place is refused, as nastaveni_sluzby_test shows.
    saveSettingsFile(doc, setup_ + "dorvik");
  }

  testing::TempFolder temp_;
  // temp_ is declared before setup_, so it is built first and its path is ready here; the path
  // ends with a separator, since the other paths are appended to it directly.
  const std::string setup_ = temp_.path();
};

TEST_F(Sluzba, LaunchWritesTheHandOffLogsAndWaitsForTheRunner) {
  installRunner();
  Tdvservice sluzba(serviceFolder());
  sluzba.ServiceCreate();
  const auto start = std::chrono::steady_clock::now();
  sluzba.spustulohu(12);
  sluzba.spustulohu(-3);
  // Each launch pauses one second after its runner ends, so two launches take at least 2000 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000)) << "one second after each";
  EXPECT_EQ(platform::readWholeFile(setup_ + "paramsc"), "-3") << "the id alone, no line end";
  // The second line follows the first, so the runs did not overlap, and each run saw its own id in
  // the file, which was therefore rewritten before each start.
  EXPECT_EQ(platform::readWholeFile(setup_ + "runs.txt"), "args=1 12 paramsc=12\nargs=1 -3 paramsc=-3\n")
      << "the id as the one argument and in the hand-off file, strictly one after the other";
  const std::string log = serviceLog();
  // No connection was attempted, so the server name is empty; the launch line is the runner's
  // path, a semicolon and the id.
  EXPECT_NE(log.find(": : " + serviceFolder() + "../uloha;12\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": : " + serviceFolder() + "../uloha;-3\r\n"), std::string::npos) << log;
}

TEST_F(Sluzba, RunnerThatCannotStartIsLoggedAsNotStarted) {
  Tdvservice sluzba(serviceFolder());
  sluzba.ServiceCreate();
  // No runner is installed, so its start fails; the launch line is still written first, followed
  // by the line giving the reason.
  sluzba.spustulohu(7);
  const std::string log = serviceLog();
  EXPECT_NE(log.find("../uloha;7\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": Úloha 7 nebyla spuštěna: program \"" + serviceFolder() + "../uloha\" nelze spustit: soubor neexistuje\r\n"),
            std::string::npos)
      << log;
}

TEST_F(Sluzba, AHandOffThatCannotBeWrittenStartsNothing) {
  installRunner();
  // The file cannot be replaced; an earlier launch's id would stay for a runner without arguments.
  fs::create_directories(setup_ + "paramsc/blocked");
  Tdvservice sluzba(serviceFolder());
  sluzba.ServiceCreate();
  sluzba.spustulohu(5);
  const std::string log = serviceLog();
  EXPECT_NE(log.find(": : Úloha 5 nebyla spuštěna: číslo úlohy nelze předat, soubor \"" + serviceFolder() +
                     "../paramsc\" nelze zapsat (Cannot replace file \"" + serviceFolder() + "../paramsc\": "),
            std::string::npos)
      << log;
  // No launch line is logged when the hand-off fails, only the failure with the reason from the
  // file layer.
  EXPECT_EQ(log.find("../uloha;5"), std::string::npos) << "no launch line: " << log;
  EXPECT_FALSE(platform::fileExists(setup_ + "runs.txt")) << "the runner did not run";
}

TEST_F(Sluzba, IntervalFromTheSettingsAndAZeroIntervalMended) {
  Nastaveni n;
  n.dvscse = 45;
  writeSettings(n);
  Tdvservice sluzba(serviceFolder());
  sluzba.ServiceCreate();
  EXPECT_EQ(sluzba.Timer1().interval(), std::chrono::seconds(45));

  n.dvscse = 0;
  writeSettings(n);
  // Two reloads with the same invalid value must produce only one warning line.
  sluzba.nactinastaveni();
  sluzba.nactinastaveni();
  EXPECT_EQ(sluzba.Timer1().interval(), std::chrono::seconds(60));
  const std::string log = serviceLog();
  const std::string line = "Neplatný interval dvscse=0, použit výchozí interval 60 s.\r\n";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line)) << "logged once";

  fs::remove(setup_ + "dorvik");
  // Without a settings file the reload changes nothing, so the mended 60 s stays.
  sluzba.nactinastaveni();
  EXPECT_EQ(sluzba.Timer1().interval(), std::chrono::seconds(60)) << "no file: the last values stay";
}

TEST_F(Sluzba, IntervalsOutsideOneToThreeThousandSixHundredSecondsTakeSixtyAndAreLoggedOnce) {
  const struct {
    int dvscse;
    int taken;
  } cases[] = {{1, 1}, {3600, 3600}, {-5, 60}, {3601, 60}, {2147483647, 60}};
  Tdvservice sluzba(serviceFolder());
  sluzba.ServiceCreate();
  for (const auto& c : cases) {
    Nastaveni n;
    n.dvscse = c.dvscse;
    writeSettings(n);
    // Each case writes a different value, so each invalid one gets its own single line even though
    // an earlier invalid value was already reported.
    sluzba.nactinastaveni();
    sluzba.nactinastaveni();
    EXPECT_EQ(sluzba.Timer1().interval(), std::chrono::seconds(c.taken)) << c.dvscse;
    const std::string line =
        "Neplatný interval dvscse=" + std::to_string(c.dvscse) + ", použit výchozí interval 60 s.\r\n";
    const std::string log = serviceLog();
    if (c.taken == c.dvscse) {
      EXPECT_EQ(log.find(line), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(line), std::string::npos) << log;
      EXPECT_EQ(log.find(line), log.rfind(line)) << "logged once: " << log;
    }
  }
}

TEST_F(Sluzba, ARunnerPastItsTimeLimitIsEndedAndTheNextLaunchGoesOn) {
  // A runner that never ends by itself (as one waiting on a database that stopped answering).
  std::ofstream(setup_ + "uloha") << "#!/bin/sh\necho \"start $(cat \"$(dirname \"$0\")/paramsc\")\" >> "
                                     "\"$(dirname \"$0\")/runs.txt\"\nexec sleep 1000\n";
  ::chmod((setup_ + "uloha").c_str(), 0755);
  IniDocument doc;
  zapisnastaveni(doc, Nastaveni{});
  // limitulohy is written straight into the document's [setup] section after the other settings,
  // bounding each run to 2 s.
  doc.writeInteger("setup", "limitulohy", 2);
  saveSettingsFile(doc, setup_ + "dorvik");
  Tdvservice sluzba(serviceFolder());
  sluzba.ServiceCreate();
  const auto start = std::chrono::steady_clock::now();
  sluzba.spustulohu(8);
  sluzba.spustulohu(9);
  const auto took = std::chrono::steady_clock::now() - start;
  // Two runs of 2 s each plus a one-second pause after each add up to about 6 s, well under the 20
  // s bound; without the limit each sleep would last 1000 s.
  EXPECT_LT(took, std::chrono::seconds(20)) << "each run is bounded by its limit";
  EXPECT_EQ(platform::readWholeFile(setup_ + "runs.txt"), "start 8\nstart 9\n");
  const std::string log = serviceLog();
  for (const char* id : {"8", "9"}) {
    EXPECT_NE(log.find(std::string(": : Úloha ") + id +
                       " byla ukončena: běžela déle než 2 s (limitulohy v [setup]), plánování pokračuje.\r\n"),
              std::string::npos)
        << log;
  }
}

// A new service and an empty log per case; a clean exit logs nothing, while a non-zero code or a
// signal gives one line with the code, or the signal's number and name.
TEST_F(Sluzba, ARunnerThatFailsOrCrashesLeavesItsExitStatusInTheLog) {
  const struct {
    const char* body;
    const char* line;  // empty: no line
  } cases[] = {
      {"exit 0", ""},
      {"exit 1", "Úloha 4 neskončila řádně: návratový kód 1.\r\n"},
      {"kill -SEGV $$", "Úloha 4 neskončila řádně: signál 11 (SIGSEGV).\r\n"},
      {"kill -KILL $$", "Úloha 4 neskončila řádně: signál 9 (SIGKILL).\r\n"},
  };
  for (const auto& c : cases) {
    fs::remove(serviceFolder() + "dvsc.log");
    std::ofstream(setup_ + "uloha") << "#!/bin/sh\n" << c.body << "\n";
    ::chmod((setup_ + "uloha").c_str(), 0755);
    Tdvservice sluzba(serviceFolder());
    sluzba.ServiceCreate();
    sluzba.spustulohu(4);
    const std::string log = serviceLog();
    // An empty expected line means that no "neskončila" line may appear at all.
    if (*c.line == '\0') EXPECT_EQ(log.find("neskončila"), std::string::npos) << log;
    else EXPECT_NE(log.find(c.line), std::string::npos) << c.body << "\n" << log;
  }
}

TEST_F(Sluzba, PollsThatCannotConnectLogOneLineEach) {
  Nastaveni n;
  // closedPort gives a port nothing listens on, so every login fails; the spaces around the host
  // are trimmed, as the server name in the log shows.
  n.serverportle = " 127.0.0.1 ," + std::to_string(testing::closedPort());
  writeSettings(n);
  Tdvservice sluzba(serviceFolder());
  sluzba.ServiceCreate();
  sluzba.Timer1Timer();
  sluzba.Timer1Timer();
  const std::string log = serviceLog();
  const std::string failure = ": 127.0.0.1:  chyba: DatabaseError, ";
  const auto first = log.find(failure);
  ASSERT_NE(first, std::string::npos) << log;
  // The search goes on from just past the first match, so a second, separate line must exist.
  EXPECT_NE(log.find(failure, first + 1), std::string::npos) << "a line per poll: " << log;

  // A port that is not a number fails before any connection attempt; the poll ends with the
  // conversion's message, and the server name set earlier stays in the line.
  n.serverportle = "127.0.0.1,x";
  writeSettings(n);
  sluzba.Timer1Timer();
  EXPECT_NE(serviceLog().find(": 127.0.0.1: 'x' is not a valid integer value\r\n"), std::string::npos)
      << "errors outside the connection attempt end the poll with their message: " << serviceLog();
}

TEST_F(Sluzba, ALogThatCannotBeWrittenGoesToStandardErrorAndThePollEndsNormally) {
  Nastaveni n;
  n.serverportle = "127.0.0.1," + std::to_string(testing::closedPort());
  writeSettings(n);
  // A directory named dvsc.log makes every append to the log fail.
  fs::create_directories(serviceFolder() + "dvsc.log");
  Tdvservice sluzba(serviceFolder());
  sluzba.ServiceCreate();
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(sluzba.Timer1Timer());
  EXPECT_NO_THROW(sluzba.Timer1Timer());
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string line = "dvservice: Nelze zapsat do dvsc.log (Cannot open file \"" + serviceFolder() +
                           "dvsc.log\": Is a directory): ";
  ASSERT_NE(err.find(line), std::string::npos) << err;
  // The search starts at the notice, so the whole log line has to come after it on standard error.
  EXPECT_NE(err.find(": 127.0.0.1:  chyba: DatabaseError, ", err.find(line)), std::string::npos)
      << "the whole log line follows: " << err;
}

TEST_F(Sluzba, OneCopyPerServiceFolder) {
  Tdvservice prvni(serviceFolder());
  // Two objects in one process are enough: the second lock attempt on the same file fails while
  // the first object holds it.
  Tdvservice druha(serviceFolder());
  prvni.lockServiceFolder();
  EXPECT_THROW(druha.lockServiceFolder(), Error);
  EXPECT_NE(serviceLog().find(": : Služba dvsc v této složce už běží (zámek \"" + serviceFolder() +
                              "dvsc.lock\" drží jiný proces), druhá kopie se ukončuje.\r\n"),
            std::string::npos)
      << serviceLog();
}

TEST_F(Sluzba, ALockFileThatCannotBeMadeDoesNotStopTheService) {
  // A directory named dvsc.lock keeps the lock file from being opened; this is logged and the
  // service goes on without the lock.
  fs::create_directories(serviceFolder() + "dvsc.lock");
  Tdvservice sluzba(serviceFolder());
  EXPECT_NO_THROW(sluzba.lockServiceFolder());
  EXPECT_NE(serviceLog().find(": : Zámek proti druhé kopii služby nelze vytvořit, služba běží bez něj: Cannot open file \"" +
                              serviceFolder() + "dvsc.lock\": Is a directory\r\n"),
            std::string::npos)
      << serviceLog();
}

TEST_F(Sluzba, NoPollAfterShutdown) {
  Nastaveni n;
  n.serverportle = "127.0.0.1," + std::to_string(testing::closedPort());
  writeSettings(n);
  Tdvservice sluzba(serviceFolder());
  sluzba.ServiceCreate();
  sluzba.ServiceShutdown();
  sluzba.Timer1Timer();
  // Without the shutdown, this poll would log a connection failure; an empty log shows that no
  // poll ran.
  EXPECT_EQ(serviceLog(), "");
}

}  // namespace
}  // namespace dorvik
