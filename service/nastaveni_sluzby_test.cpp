// The service module's settings file: one it cannot use ends each poll with the reason, before any login.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/nastaveni.h"
#include "core/scrambler.h"
#include "core/settings_file.h"
#include "platform/file_append.h"
#include "service/dvservice.h"
#include "tests/common/closed_port.h"
#include "tests/common/temp_folder.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;

// Each unusable file (empty, unscrambled text, bytes with no setting) must log its reason, attempt
// no login and leave a positive interval; writing a valid file then makes the next poll read it
// and try to log in.
TEST(NastaveniSluzby, AFileItCannotUseIsLoggedAndNoLoginIsTriedUntilItIsReadable) {
  testing::TempFolder temp;
  const std::string setup = temp.path();
  fs::create_directory(setup + "dvsc");
  const auto log = [&] {
    const std::string path = setup + "dvsc/dvsc.log";
    return platform::fileExists(path) ? platform::readWholeFile(path) : std::string();
  };
  const auto writeRaw = [&](const std::string& bytes) {
    // Binary mode with truncation writes the bytes exactly as given, so the empty case leaves a
    // 0-byte file.
    std::ofstream(setup + "dorvik", std::ios::binary | std::ios::trunc) << bytes;
  };
  Nastaveni n;
  n.serverportle = "127.0.0.1," + std::to_string(testing::closedPort());
  IniDocument doc;
  zapisnastaveni(doc, n);
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"empty", "", "soubor je prázdný (0 bajtů)"},
      {"not scrambled", doc.text(), "soubor není zašifrovaný"},
      {"garbage", std::string(300, '\x07') + "x=y", "ani po dešifrování v něm není žádné nastavení"},
  };
  for (const Case& c : cases) {
    fs::remove(setup + "dvsc/dvsc.log");
    writeRaw(c.bytes);
    // A new service per case, so nothing loaded in an earlier case carries over.
    Tdvservice sluzba(setup + "dvsc/");
    sluzba.ServiceCreate();
    sluzba.Timer1Timer();
    const std::string text = log();
    EXPECT_NE(text.find("Soubor nastavení \"" + setup + "dvsc/../dorvik\" nelze použít: " + c.why), std::string::npos)
        << c.name << ": " << text;
    EXPECT_EQ(text.find("chyba: "), std::string::npos) << c.name << ": no connection is attempted: " << text;
    EXPECT_GT(sluzba.Timer1().interval().count(), 0) << c.name << ": the polls go on";

    // saveSettingsFile writes the form the service can use; the login then fails on the closed
    // port with DatabaseError.
    saveSettingsFile(doc, setup + "dorvik");
    sluzba.Timer1Timer();
    EXPECT_NE(log().find("chyba: DatabaseError, "), std::string::npos)
        << c.name << ": the file is read again at the next poll: " << log();
  }
}

}  // namespace
}  // namespace dorvik
