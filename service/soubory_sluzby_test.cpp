// The service with its files apart from its program, as the Linux package lays them out.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/nastaveni.h"
#include "core/settings_file.h"
#include "platform/file_append.h"
#include "service/dvservice.h"
#include "tests/common/temp_folder.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;

TEST(SouborySluzby, SettingsHandOffLockAndLogEachInTheirFolder) {
  testing::TempFolder temp;
  // The runner lives in opt/ and the service's own program folder is opt/dvsc/. Settings go in
  // lib/, state in lib/dvsc/ and logs in log/.
  const std::string programs = temp / "opt/", settings = temp / "lib/", state = temp / "lib/dvsc/", logs = temp / "log/";
  for (const std::string& folder : {programs + "dvsc/", state, logs}) fs::create_directories(folder);
  // A runner that records the hand-off file it finds.
  std::ofstream(programs + "uloha") << "#!/bin/sh\necho \"paramsc=$(cat '" << state << "paramsc')\" >> '" << temp.path()
                                    << "runs.txt'\n";
  ::chmod((programs + "uloha").c_str(), 0755);
  // The interval of 45 s is written to the settings folder, so the check after ServiceCreate shows
  // where the settings were read from.
  Nastaveni n;
  n.dvscse = 45;
  IniDocument doc;
  zapisnastaveni(doc, n);
  saveSettingsFile(doc, settings + "dorvik");

  const std::string own = programs + "dvsc/";
  // The program folder is given as own + "../", which makes the runner opt/uloha, as the expected
  // log line shows.
  Tdvservice sluzba(own, platform::FileFolders{own + "../", settings, state, logs, logs, state});
  sluzba.ServiceCreate();
  EXPECT_EQ(sluzba.Timer1().interval(), std::chrono::seconds(45)) << "the settings of the settings folder";
  sluzba.lockServiceFolder();
  EXPECT_TRUE(fs::exists(state + "dvsc.lock"));
  // The runner prints the hand-off file it finds, so "paramsc=12" in runs.txt proves the file was
  // written before the launch.
  sluzba.spustulohu(12);
  EXPECT_EQ(platform::readWholeFile(state + "paramsc"), "12");
  EXPECT_EQ(platform::readWholeFile(temp / "runs.txt"), "paramsc=12\n");
  const std::string log = platform::readWholeFile(logs + "dvsc.log");
  EXPECT_NE(log.find(": : " + own + "../uloha;12\r\n"), std::string::npos) << log;
  // Nothing beside the programs.
  EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 0);
  // Together with the empty own folder, this shows that the lock, the hand-off file and the log
  // went to their own folders and not next to the programs.
  EXPECT_EQ(std::distance(fs::directory_iterator(programs), fs::directory_iterator()), 2) << "uloha and dvsc";
}

}  // namespace
}  // namespace dorvik
