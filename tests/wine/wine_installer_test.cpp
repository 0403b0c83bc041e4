// The Windows installer under Wine: silent install, the service's registration, an upgrade that starts it, and
// a silent uninstall that removes the programs and the service but keeps the settings and logs.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/ini_document.h"
#include "core/nastaveni.h"
#include "core/settings_file.h"
#include "platform/file_append.h"
#include "tests/common/closed_port.h"
#include "tests/wine/product_installation.h"
#include "tests/wine/wine_session.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using wine::Outcome;
using wine::ProductInstallation;
using wine::quoted;

// Where the uninstaller's entry of the system's program list lives.
const std::string kUninstallKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\dorvik";

// The files the shop's use of the product leaves beside the programs.
const std::vector<std::string> kSettingsAndLogs = {"dorvik", "dvgrid.ini", "dvlog.txt", "dvsc/dvsc.log", "paramsc"};

// Every file below the folder, relative, sorted.
std::vector<std::string> allFiles(const fs::path& folder) {
  std::vector<std::string> files;
  // A folder the uninstaller removed as a whole gives an empty list instead of letting the
  // directory iterator throw, so the final check that nothing remains holds in that case too.
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Only regular files are listed, so folders such as dvsc or translations never appear by
    // themselves; generic_string gives forward slashes on every host, which is why
    // kSettingsAndLogs names the service log "dvsc/dvsc.log".
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).generic_string());
  }
  // Sorted so the list can be compared with kSettingsAndLogs, which is already in that order:
  // "dorvik" < "dvgrid.ini" < "dvlog.txt" < "dvsc/dvsc.log" < "paramsc".
  std::sort(files.begin(), files.end());
  return files;
}

// Each name followed by a newline, for a readable failure message; an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

class WineInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installer_ = wine::installerOf(DORVIK_WIN64_DIR, DORVIK_VERSION);
    // The installer must exist and Wine must be able to start it, otherwise every case is skipped
    // before any session is created, and TearDown sees a null wine_.
    if (const std::string why = wine::whyWineCannotRun(installer_); !why.empty()) {
      GTEST_SKIP() << why << " (cpack -G NSIS in the Windows build makes the installer)";
    }
    const fs::path work = fs::path(DORVIK_TEST_BUILD_DIR) / "wine-test";
    prefix_ = work / "wine-prefix";
    wine_ = std::make_unique<wine::WineSession>(prefix_);
    // The prefix is shared under wine-test, and these cases expect to be the only owner of
    // dvservice; a registration already present fails the setup instead of being removed, since
    // removing it could hide what another run left.
    ASSERT_EQ(wine_->serviceState("dvservice"), "") << "a dvservice from elsewhere is registered in the prefix";
  }

  // Each installation is uninstalled in the order it was made, but only while a dvservice is still
  // registered; an installer's uninstall that reports text falls back to the service program's own
  // /uninstall /silent switch.
  void TearDown() override {
    if (!wine_) return;
    // A test that stopped half-way must not leave the service behind.
    for (const auto& installation : installations_) {
      if (wine_->serviceState("dvservice").empty()) break;
      if (!installation->uninstall().empty()) {
        wine_->wine(quoted((installation->folder() / "dvsc" / "dvsc.exe").string()) + " /uninstall /silent");
      }
    }
    // Folders go only after every uninstall attempt, since the fallback above runs dvsc.exe from
    // inside them.
    for (const auto& installation : installations_) fs::remove_all(installation->folder());
    // The session is marked clean only when no dvservice is left registered.
    if (wine_->serviceState("dvservice").empty()) wine_->markClean();
    wine_.reset();
  }

  const ProductInstallation& installation(const std::string& folderName) {
    // Recorded before anything can fail, so TearDown reaches every installation even when a test
    // stops half-way; the folder is emptied so leftovers from an earlier run are not counted, and
    // the reference stays valid because the vector owns each object through its pointer.
    installations_.push_back(std::make_unique<ProductInstallation>(*wine_, prefix_, installer_, folderName));
    fs::remove_all(installations_.back()->folder());
    return *installations_.back();
  }

  // What the build staged: every program and DLL is to be installed, and the uninstaller beside them.
  static std::vector<std::string> expectedPrograms() {
    std::vector<std::string> programs = wine::programFiles(fs::path(DORVIK_WIN64_DIR) / "setup");
    // dorvika.exe is not expected from the installer even when the build staged it; the first case
    // later writes one itself to see that the uninstaller removes it. Uninstall.exe is added
    // because the installer writes it, and the list is sorted for the comparison.
    std::erase(programs, "dorvika.exe");
    programs.push_back("Uninstall.exe");
    std::sort(programs.begin(), programs.end());
    return programs;
  }

  // The Start-menu entry for the setup tool is expected only when the build staged dorvik.exe.
  static bool setupToolBuilt() { return fs::exists(fs::path(DORVIK_WIN64_DIR) / "setup" / "dorvik.exe"); }

  void writeSettings(const fs::path& folder) const {
    Nastaveni n;
    // Nothing listens there: a running service only logs its failed polls.
    n.serverportle = "127.0.0.1," + std::to_string(dorvik::testing::closedPort());
    n.databazecb = "vorlak";
    n.heslole = "Heslo1";
    // A one-second interval makes a running service poll, and fail against the closed port, right
    // away.
    n.dvscse = 1;
    IniDocument settings;
    zapisnastaveni(settings, n);
    saveSettingsFile(settings, (folder / std::string(kSettingsFileName)).string());
  }

  fs::path installer_, prefix_;
  std::unique_ptr<wine::WineSession> wine_;
  // Kept in creation order; TearDown relies on that order.
  std::vector<std::unique_ptr<ProductInstallation>> installations_;
};

TEST_F(WineInstallerTest, InstallsUpgradesAndUninstallsKeepingSettingsAndLogs) {
  const ProductInstallation& product = installation("dorvik-installer-test");
  const fs::path folder = product.folder();
  {
    SCOPED_TRACE("first installation: no settings yet, so the service is registered but not started");
    const Outcome installed = product.install();
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    EXPECT_TRUE(fs::exists(folder / "dvsc" / "dvsc.exe"));
    EXPECT_EQ(wine::programFiles(folder), expectedPrograms())
        << "the staged programs and DLLs, nothing less (or the installer is older than the build: run cpack again)";
    // Every file below the folder must be a program, a DLL, the licence or a .qm file under
    // translations/; rfind with position 0 tests only whether the name begins with that prefix.
    for (const std::string& file : allFiles(folder)) {
      const std::string extension = fs::path(file).extension().string();
      const bool translation = extension == ".qm" && file.rfind("translations/", 0) == 0;
      EXPECT_TRUE(extension == ".exe" || extension == ".dll" || file == "licence.txt" || translation)
          << file << ": only programs, DLLs, Qt's translations and the licence are shipped";
    }
    EXPECT_EQ(wine_->serviceState("dvservice"), "STOPPED");
    EXPECT_TRUE(product.serviceNamesThisFolder());
    // reg query exits with 0 only when the key holds a DisplayName value.
    EXPECT_EQ(wine_->wine("reg query " + quoted(kUninstallKey) + " /v DisplayName").exitCode, 0)
        << "listed among the installed programs";
    EXPECT_TRUE(fs::exists(product.startMenuFolder() / "Uninstall.lnk"));
    // Both sides are bools: the shortcut must exist exactly when the setup tool was built.
    EXPECT_EQ(fs::exists(product.startMenuFolder() / "dorvik.lnk"), setupToolBuilt())
        << "a Start-menu entry for the setup tool, when it is there";
  }

  // The shop's settings and logs, as a set-up installation has them.
  writeSettings(folder);
  // Read before the upgrade so that the later comparisons can show the installer left the bytes
  // alone.
  const std::string settings = platform::readWholeFile((folder / "dorvik").string());
  for (const std::string& file : kSettingsAndLogs) {
    // The settings file already holds real settings, so only the other entries get a marker line.
    if (file != "dorvik") std::ofstream(folder / file) << "written before the upgrade\r\n";
  }
  // A value added to the registration: an upgrade in place keeps it, a registration made anew would not.
  const std::string serviceKey = "'HKLM\\System\\CurrentControlSet\\Services\\dvservice'";
  // /f overwrites without asking, which keeps reg add from waiting for input in a silent run.
  const Outcome marked = wine_->wine("reg add " + serviceKey + " /v Description /d 'scheduler of the shop' /f");
  ASSERT_EQ(marked.exitCode, 0) << marked.output;
  {
    SCOPED_TRACE("installation over it with a settings file: the service runs");
    const Outcome upgraded = product.install();
    ASSERT_EQ(upgraded.exitCode, 0) << upgraded.output;
    // The same installer, now finding a settings file, starts the service as well as registering
    // it.
    EXPECT_EQ(wine_->serviceState("dvservice"), "RUNNING");
    EXPECT_TRUE(product.serviceNamesThisFolder());
    EXPECT_EQ(wine_->wine("reg query " + serviceKey + " /v Description").exitCode, 0)
        << "the registration is kept, not made anew";
    EXPECT_EQ(platform::readWholeFile((folder / "dorvik").string()), settings) << "the settings stay as they were";
    EXPECT_EQ(wine::programFiles(folder), expectedPrograms());
  }
  // A self-update's new copy of the setup tool, not yet put in place.
  std::ofstream(folder / "dorvika.exe") << "MZ";
  {
    SCOPED_TRACE("silent uninstallation");
    ASSERT_EQ(product.uninstall(), "");
    EXPECT_EQ(wine_->serviceState("dvservice"), "") << "the service is stopped and removed";
    EXPECT_THAT(wine::programFiles(folder), IsEmpty());
    // The self-update copy of the setup tool must be gone too; only the five settings and log
    // entries may remain.
    EXPECT_EQ(allFiles(folder), kSettingsAndLogs) << "settings and logs are kept, nothing else\n"
                                                  << joined(allFiles(folder));
    EXPECT_EQ(platform::readWholeFile((folder / "dorvik").string()), settings);
    EXPECT_NE(wine_->wine("reg query " + quoted(kUninstallKey)).exitCode, 0) << "no longer listed";
  }
}

TEST_F(WineInstallerTest, InstallsIntoProgramFilesByDefaultAndTakesTheServiceOverFromAnEarlierFolder) {
  const ProductInstallation& earlier = installation("dorvik-earlier");
  ASSERT_EQ(earlier.install().exitCode, 0);
  ASSERT_TRUE(earlier.serviceNamesThisFolder());

  const ProductInstallation& product = installation("Program Files\\dorvik");
  // The backslash in the folder name resolves to a subfolder inside the prefix's drive C.
  ASSERT_EQ(product.folder(), prefix_ / "drive_c" / "Program Files" / "dorvik");
  // Without /D= the installer takes its default folder: the 64-bit one, with a blank in its path.
  const Outcome installed = wine_->wine(quoted(installer_.string()) + " /S");
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  EXPECT_THAT(wine::programFiles(product.folder()), ::testing::Contains("dvsc/dvsc.exe"));
  EXPECT_FALSE(fs::exists(prefix_ / "drive_c" / "Program Files (x86)" / "dorvik"));
  // The service first registered from the earlier folder must now point here.
  EXPECT_TRUE(product.serviceNamesThisFolder()) << "registered anew from here, the path with its blank quoted";
  EXPECT_EQ(wine_->serviceState("dvservice"), "STOPPED");
  ASSERT_EQ(product.uninstall(), "");
  EXPECT_EQ(wine_->serviceState("dvservice"), "");
  // No settings or logs were written in this case, so nothing may be kept.
  EXPECT_THAT(allFiles(product.folder()), IsEmpty());
}

// The zip needs no Wine: it holds the same programs below one folder named after the package.
TEST(WindowsZip, HoldsTheStagedProgramsAndTheLicenceOnly) {
  // DORVIK_VERSION is joined to the adjacent literals at compile time, so it must expand to a
  // string literal.
  const fs::path zip = fs::path(DORVIK_WIN64_DIR) / "dorvik-" DORVIK_VERSION "-win64.zip";
  if (!fs::exists(zip)) GTEST_SKIP() << "no " << zip << " (cpack -G ZIP in the Windows build makes it)";
  const std::string list = (fs::path(DORVIK_TEST_BUILD_DIR) / "zip-names.txt").string();
  // Python's zipfile lists the entries; names ending in "/" are folders and are dropped, and the
  // list goes through a file because std::system returns only the exit status.
  const std::string command = "/usr/bin/python3 -c 'import sys, zipfile; print(\"\\n\".join("
                              "n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith(\"/\")))' " +
                              quoted(zip.string()) + " >" + quoted(list);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> names;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) names.push_back(line);
  std::sort(names.begin(), names.end());

  std::vector<std::string> expected = {"licence.txt"};
  const fs::path staged = fs::path(DORVIK_WIN64_DIR) / "setup";
  for (const std::string& program : wine::programFiles(staged)) {
    // As with the installer, the self-update copy is not packaged.
    if (program != "dorvika.exe") expected.push_back(program);
  }
  // Qt's own Czech texts for the setup tool's dialogs.
  if (fs::exists(staged / "translations")) {
    for (const auto& entry : fs::directory_iterator(staged / "translations")) {
      if (entry.path().extension() == ".qm") expected.push_back("translations/" + entry.path().filename().string());
    }
  }
  // Every entry sits below one top folder named after the package, for example
  // "dorvik-<version>-win64/licence.txt".
  for (std::string& name : expected) name = "dorvik-" DORVIK_VERSION "-win64/" + name;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected) << "(or the zip is older than the build: run cpack again)";
}

}  // namespace
}  // namespace dorvik
