// The Windows product end to end under Wine: installed by its installer, the service launches the runner for an
// order, a device and a backup task; mails arrive over TLS, chat rows and the backup file appear; then it is
// stopped and uninstalled. What arrives is compared with what the native runner sends for the same tasks.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/db/connection.h"
#include "core/db/statement.h"
#include "core/ini_document.h"
#include "core/mail/smtp_peer_test_support.h"
#include "core/nastaveni.h"
#include "core/settings_file.h"
#include "platform/file_append.h"
#include "tests/common/setup_folder.h"
#include "tests/common/temp_folder.h"
#include "tests/support/agent_rows.h"
#include "tests/support/shop_settings.h"
#include "tests/support/host_database.h"
#include "tests/support/standin_server.h"
#include "tests/wine/product_installation.h"
#include "tests/wine/wine_session.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;
using ::testing::Each;
using ::testing::IsEmpty;
using wine::Outcome;
using wine::ProductInstallation;
using namespace std::chrono_literals;

// The fixtures' dates suit this server clock; the demo tasks are due at minute 10 of every hour. The
// setup tool's shortest poll interval is 30 s, and the service polls first one interval after its start:
// the window and the start take some seconds, so that poll falls early in minute 10, leaving the rest of
// the minute as a margin for a slow machine.
constexpr const char* kClock = "2026-12-11 08:09:40";

std::string fixture(const char* name) {
  std::ifstream in(fs::path(DORVIK_SOURCE_DIR) / "tests" / "fixtures" / name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The host database with the agent tables and the three demo tasks (order, device, backup into `backups`).
std::unique_ptr<test::StandinServer> hostServer(const std::string& backups) {
  test::StandinServer::Options options;
  options.clock = kClock;
  auto server = std::make_unique<test::StandinServer>(options);
  test::seedHostDatabase(*server, "vorlak");
  std::string tasks = fixture("demo_tasks.sql");
  tasks.replace(tasks.find("@ZALOHY@"), 8, backups);
  test::runScript(*server, "vorlak", tasks);
  return server;
}

Nastaveni settingsFor(const test::StandinServer& server, const test::SmtpPeer& peer, int interval) {
  Nastaveni n = test::shopSettings(server, peer.tlsPort());
  n.smtpjmenole = "uzivatel";  // the peer's login: AUTH LOGIN over implicit TLS
  n.smtpheslole = "heslo";
  n.dvscse = interval;
  return n;
}

// The fields of the settings page, one "key=value" a line.
std::vector<std::string> settingsLines(const Nastaveni& n) {
  return {"serverportle=" + n.serverportle, "jmenole=" + n.jmenole,         "heslole=" + n.heslole,
          "databazecb=" + n.databazecb,     "osobale=" + n.osobale,         "smtpjmenole=" + n.smtpjmenole,
          "smtpheslole=" + n.smtpheslole,   "smtpfromle=" + n.smtpfromle,   "smtpserverle=" + n.smtpserverle,
          "subjektle=" + n.subjektle,       "smtpportle=" + n.smtpportle,   "chatusercb=" + n.chatusercb,
          "dvscse=" + std::to_string(n.dvscse)};
}

// The shell command that types `n` into the setup tool's window over `windowsFolder` and closes it
// (nastaveni_driver.exe, cross-built from the setup tool's sources), leaving a picture of the window
// in the test's build folder. Wine hands Qt no QT_* variables: its WINE-prefixed names arrive without
// the prefix. The UTF-8 locale carries the Czech values through Wine's command line unchanged.
std::string typeSettingsCommand(const std::string& windowsFolder, const Nastaveni& n) {
  const fs::path driver = fs::path(DORVIK_WIN64_DIR) / "setup-driver" / "nastaveni_driver.exe";
  const fs::path picture = fs::path(DORVIK_TEST_BUILD_DIR) / "wine-test" / "nastaveni-okno.png";
  std::string command = "LC_ALL=cs_CZ.UTF-8 WINEQT_QPA_FONTDIR='Z:\\usr\\share\\fonts\\truetype\\dejavu' "
                        "DORVIK_UPDATE_SERVER=http://127.0.0.1:9 wine " + wine::quoted(driver.string()) +
                        " -platform offscreen " + wine::quoted(windowsFolder) +
                        " " + wine::quoted("--screenshot=Z:" + picture.string());
  for (const std::string& line : settingsLines(n)) command += " " + wine::quoted(line);
  return command;
}

// Each mail as its listener, envelope recipients and subject, sorted: the order of the runs may differ.
std::vector<std::string> mails(const test::SmtpPeer& peer) {
  std::vector<std::string> out;
  for (int i = 1; i <= peer.messageCount(); ++i) {
    test::StoredMessage m = peer.message(i);
    std::string mail = m["listener"] + " | to:";
    for (int r = 0; r < std::stoi(m["rcpt_count"]); ++r) mail += " " + m["rcpt." + std::to_string(r)];
    out.push_back(mail + " | subject: " + m["header.subject"] + " | login: " + m["auth_user"]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Date-times in message texts follow the regional settings of whoever runs the runner, which
// differ between Wine and the pinned locale of the native run: they are masked.
std::string withoutDateTimes(const std::string& text) {
  static const std::regex dateTime(R"(\d{1,4}[./-]\d{1,2}[./-]\d{1,4}( \d{1,2}:\d{2}(:\d{2})?( ?[AP]M)?)?)");
  return std::regex_replace(text, dateTime, "<datum>");
}

// Every chat message with its sender and recipient ids, sorted.
std::vector<std::string> chatRows(const test::StandinServer& server) {
  db::Connection con;
  con.open(server.connectionString("vorlak"), 10);
  db::Statement q(con);
  q.execute("select c.idodkoho, c.idkomu, z.zprava from chat c join zpravychat z on z.idzprava = c.idzpravy");
  std::vector<std::string> rows;
  while (q.next()) {
    rows.push_back(std::to_string(q.field(0).asInt()) + " -> " + std::to_string(q.field(1).asInt()) + ": " +
                   withoutDateTimes(q.field(2).asText()));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<std::string> backupFiles(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename().string());
  return files;
}

std::string fileText(const fs::path& file) {
  return fs::exists(file) ? platform::readWholeFile(file.string()) : "(" + file.filename().string() + " is missing)";
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class WineEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path win64 = DORVIK_WIN64_DIR;
    installer_ = wine::installerOf(win64, DORVIK_VERSION);
    if (const std::string why = wine::whyWineCannotRun(installer_); !why.empty()) {
      GTEST_SKIP() << why << " (cpack -G NSIS in the Windows build makes the installer)";
    }
    if (!fs::exists(win64 / "setup-driver" / "nastaveni_driver.exe")) {
      GTEST_SKIP() << "the Windows build has no setup tool (it was built without Qt), so nothing types the settings in";
    }
    if (!fs::exists(win64 / "setup" / "uloha.exe")) {
      GTEST_SKIP() << "the Windows build has no uloha.exe yet, so the service has no runner to launch";
    }
    prefix_ = fs::path(DORVIK_TEST_BUILD_DIR) / "wine-test" / "wine-prefix";
    wine_ = std::make_unique<wine::WineSession>(prefix_);
    product_ = std::make_unique<ProductInstallation>(*wine_, prefix_, installer_, "dorvik-end-to-end");
    fs::remove_all(product_->folder());
    ASSERT_EQ(wine_->serviceState("dvservice"), "") << "a dvservice from elsewhere is registered in the prefix";
  }

  void TearDown() override {
    if (!wine_) return;
    if (!wine_->serviceState("dvservice").empty() && !product_->uninstall().empty()) {
      wine_->wine(wine::quoted((product_->folder() / "dvsc" / "dvsc.exe").string()) + " /uninstall /silent");
    }
    fs::remove_all(product_->folder());
    if (wine_->serviceState("dvservice").empty()) wine_->markClean();
    wine_.reset();
  }

  // Both logs, for failure messages.
  std::string logs() const {
    return "dvsc\\dvsc.log:\n" + fileText(product_->folder() / "dvsc" / "dvsc.log") +
           "\ndvlog.txt:\n" + fileText(product_->folder() / "dvlog.txt");
  }

  fs::path installer_, prefix_;
  std::unique_ptr<wine::WineSession> wine_;
  std::unique_ptr<ProductInstallation> product_;
};

TEST_F(WineEndToEndTest, InstalledServiceRunsTheDueTasksThenIsStoppedAndUninstalled) {
  // What the native runner does with the same three tasks on the same data.
  testing::TempFolder nativeBackups;
  auto nativeServer = hostServer(nativeBackups.path());
  test::SmtpPeer nativePeer;
  testing::SetupFolder native;
  native.addProgram("uloha");
  native.writeSettings(settingsFor(*nativeServer, nativePeer, 60));
  for (const char* id : {"1", "2", "3"}) {
    const testing::RunResult run = native.run("uloha", {id});
    ASSERT_EQ(run.exitCode, 0) << "task " << id << ": " << run.err;
  }
  ASSERT_EQ(native.runLog(), "");
  const std::vector<std::string> expectedMails = mails(nativePeer);
  const std::vector<std::string> expectedChat = chatRows(*nativeServer);
  ASSERT_FALSE(expectedMails.empty());
  ASSERT_FALSE(expectedChat.empty());

  const Outcome installed = product_->install();
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  ASSERT_EQ(wine_->serviceState("dvservice"), "STOPPED");
  ASSERT_TRUE(fs::exists(product_->folder() / "uloha.exe")) << "the installer is older than the build: run cpack again";

  testing::TempFolder backups;
  auto server = hostServer(backups.path());
  test::SmtpPeer peer;
  // The setup tool's part: its window (the Windows build's, on Qt's offscreen platform) gets the
  // settings typed in and saves them beside the programs when it closes; the service polls every 30 s.
  const Nastaveni typed = settingsFor(*server, peer, 30);
  const Outcome window = wine_->run(typeSettingsCommand(product_->windowsFolder(), typed));
  ASSERT_EQ(window.exitCode, 0) << window.output;
  {
    IniDocument saved;
    loadSettingsFile(saved, (product_->folder() / std::string(kSettingsFileName)).string());
    EXPECT_EQ(settingsLines(prectinastaveni(saved)), settingsLines(typed)) << "what the window saved";
  }
  const Outcome started = wine_->wine("net start dvservice");
  ASSERT_EQ(started.exitCode, 0) << started.output;

  const bool mailed = wine::eventually([&] { return peer.messageCount() >= static_cast<int>(expectedMails.size()); }, 120s);
  const bool chatted = wine::eventually(
      [&] { return test::chatMessageCount(*server, "vorlak") >= static_cast<std::int64_t>(expectedChat.size()); }, 30s);
  const bool backedUp = wine::eventually([&] { return !backupFiles(backups.path()).empty(); }, 30s);
  // The service handles minute 10 once; polls that follow add nothing.
  std::this_thread::sleep_for(2s);
  const Outcome stopped = wine_->wine("net stop dvservice");
  EXPECT_EQ(stopped.exitCode, 0) << stopped.output;
  const std::string serviceLog = fileText(product_->folder() / "dvsc" / "dvsc.log");
  const std::string allLogs = logs();

  EXPECT_TRUE(mailed) << peer.messageCount() << " of " << expectedMails.size() << " mails arrived\n" << allLogs;
  EXPECT_TRUE(chatted) << "chat rows missing\n" << allLogs;
  EXPECT_TRUE(backedUp) << "no backup file in " << backups.path() << "\n" << allLogs;
  EXPECT_EQ(mails(peer), expectedMails) << allLogs;
  EXPECT_THAT(peer.connections(), Each(std::string("tls"))) << "implicit TLS only";
  EXPECT_EQ(chatRows(*server), expectedChat) << allLogs;
  const std::vector<std::string> files = backupFiles(backups.path());
  ASSERT_EQ(files.size(), 1u) << allLogs;
  EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(vorlak_.+\.bak)"))) << files[0];
  EXPECT_GT(fs::file_size(fs::path(backups.path()) / files[0]), 0u);
  for (const char* id : {"1", "2", "3"}) {
    EXPECT_EQ(occurrences(serviceLog, "\\dvsc\\..\\uloha.exe;" + std::string(id) + "\r\n"), 1u)
        << "task " << id << " launched once\n" << allLogs;
  }
  EXPECT_EQ(occurrences(serviceLog, "nebyla spuštěna"), 0u) << allLogs;
  const fs::path runLog = product_->folder() / "dvlog.txt";
  EXPECT_TRUE(!fs::exists(runLog) || fs::file_size(runLog) == 0) << "the runner met no failure\n" << allLogs;

  ASSERT_EQ(product_->uninstall(), "") << allLogs;
  EXPECT_EQ(wine_->serviceState("dvservice"), "");
  EXPECT_THAT(wine::programFiles(product_->folder()), IsEmpty());
  EXPECT_TRUE(fs::exists(product_->folder() / "dorvik")) << "the settings stay";
  EXPECT_TRUE(fs::exists(product_->folder() / "dvsc" / "dvsc.log")) << "the service log stays";
}

}  // namespace
}  // namespace dorvik
