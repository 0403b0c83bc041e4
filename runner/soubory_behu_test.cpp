// The runner with its files apart from its program, as the Linux package lays them out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/nastaveni.h"
#include "core/settings_file.h"
#include "platform/file_append.h"
#include "runner/beh.h"
#include "tests/common/closed_port.h"
#include "tests/common/temp_folder.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;

class SouboryBehu : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& folder : {programs_, settings_, state_, logs_}) fs::create_directories(folder);
  }
  void writeSettings(const std::string& serverport) const {
    Nastaveni n;
    n.serverportle = serverport;
    n.databazecb = "vorlak";
    IniDocument doc;
    zapisnastaveni(doc, n);
    saveSettingsFile(doc, settings_ + "dorvik");
  }
  int run(const std::vector<std::string>& args) {
    return spustuloha(args, platform::FileFolders{programs_, settings_, state_, logs_, logs_, state_}, console_,
                      [](std::chrono::milliseconds) {});
  }
  std::string runLog() const { return platform::readWholeFile(logs_ + "dvlog.txt"); }

  testing::TempFolder temp_;
  const std::string programs_ = temp_ / "opt/", settings_ = temp_ / "lib/", state_ = temp_ / "lib/dvsc/",
                    logs_ = temp_ / "log/";
  std::ostringstream console_;
};

TEST_F(SouboryBehu, TheHandOffFileAndTheLogInTheirFolders) {
  writeSettings("127.0.0.1," + std::to_string(testing::closedPort()));
  // No hand-off file yet: its error names it in the log folder.
  EXPECT_EQ(run({}), 0);
  EXPECT_NE(runLog().find(": ID ulohy: 0: Cannot open file \"" + state_ + "paramsc\""), std::string::npos) << runLog();
  std::ofstream(state_ + "paramsc") << "12";
  EXPECT_EQ(run({}), 0);
  EXPECT_NE(runLog().find(": ID ulohy: 12: Chyba spojení na databázi"), std::string::npos) << runLog();
  for (const std::string& folder : {programs_, settings_, state_}) EXPECT_FALSE(fs::exists(folder + "dvlog.txt")) << folder;
}

TEST_F(SouboryBehu, TheSettingsFromTheSettingsFolder) {
  writeSettings("127.0.0.1,port");  // a port that is no number ends the run with an error
  EXPECT_THROW(run({"5"}), std::exception);
}

}  // namespace
}  // namespace dorvik
