// The setup tool's window drawn by Qt's real Windows platform under Wine on a virtual X display: the text in
// its fields, spin boxes and date pickers shows, in the font the window asks Windows for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "tests/wine/wine_session.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;
using wine::quoted;

TEST(WineSetupWindow, TextInFieldsSpinBoxesAndDatePickersIsDrawn) {
  const fs::path driver = fs::path(DORVIK_WIN64_DIR) / "setup-driver" / "nastaveni_driver.exe";
  if (const std::string why = wine::whyWineCannotRun(driver); !why.empty()) GTEST_SKIP() << why;
  if (std::system("command -v xvfb-run >/dev/null") != 0) {
    GTEST_SKIP() << "no xvfb-run (scripts/install-windows-deps.sh installs it)";
  }
  const fs::path work = fs::path(DORVIK_TEST_BUILD_DIR) / "wine-test";
  const fs::path folder = work / "okno setup";
  fs::remove_all(folder);
  fs::create_directories(folder / "dvsc");
  const fs::path picture = work / "nastaveni-windows.png";
  fs::remove(picture);
  wine::WineSession wine(work / "wine-prefix");
  // Fonts come from Wine's GDI here, not from a font folder as on the offscreen platform.
  const wine::Outcome drawn = wine.run(
      "LC_ALL=C.UTF-8 DORVIK_UPDATE_SERVER=http://127.0.0.1:9 xvfb-run -a -s '-screen 0 1280x1024x24' wine " +
      quoted(driver.string()) + " -platform windows " + quoted("Z:" + folder.string()) + " --drawn " +
      quoted("--screenshot=Z:" + picture.string()) + " serverportle=127.0.0.1,1433 jmenole=sa databazecb=vorlak");
  // A Wine that cannot give Qt a display at all is this machine's lack, not the window's fault.
  if (drawn.exitCode != 0 && drawn.output.find("platform plugin") != std::string::npos) {
    GTEST_SKIP() << "Qt's Windows platform cannot start under this Wine and X server:\n" << drawn.output;
  }
  ASSERT_EQ(drawn.exitCode, 0) << drawn.output;
  EXPECT_TRUE(fs::exists(picture));
  std::map<std::string, int> pixels;
  const std::regex line(R"(drawn (\S+) (\d+))");
  for (std::sregex_iterator m(drawn.output.begin(), drawn.output.end(), line), end; m != end; ++m) {
    pixels[(*m)[1]] = std::stoi((*m)[2]);
  }
  for (const char* widget : {"serverportle", "jmenole", "databazecb", "dvscse"}) {
    EXPECT_TRUE(pixels.count(widget)) << widget << "\n" << drawn.output;
  }
  EXPECT_EQ(pixels.size(), 5u) << "and a date picker\n" << drawn.output;
  for (const auto& [widget, count] : pixels) EXPECT_GT(count, 0) << widget << ": its text is not drawn\n" << drawn.output;
  wine.markClean();
}

}  // namespace
}  // namespace dorvik
