// The built runner as a user starts it: arguments, hand-off file, settings and a closed database port.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "core/nastaveni.h"
#include "core/scrambler.h"
#include "core/settings_file.h"
#include "platform/file_append.h"
#include "runner/nactiparamsc.h"
#include "tests/common/closed_port.h"
#include "tests/common/setup_folder.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;

// A setup folder of its own with a copy of the runner, so that its files are found beside it.
class Uloha : public ::testing::Test {
 protected:
  // Each test runs this copy as a child process, so the copy must be in the folder before any
  // settings or hand-off file written beside it can be found.
  void SetUp() override { setup_.addProgram("uloha"); }

  // Runs the copied runner with `args`; the tests compare its standard output and error, exit code
  // and elapsed time.
  testing::RunResult run(const std::vector<std::string>& args) const { return setup_.run("uloha", args); }
  void write(const std::string& name, const std::string& bytes) const { setup_.writeFile(name, bytes); }
  std::string runLog() const { return setup_.runLog(); }
  // Settings naming a port nothing listens on: a run that gets past its id and settings fails at
  // the login and writes a log line carrying the id it took, which is how several tests read which
  // id was used.
  void pointAtClosedPort() const {
    Nastaveni n;
    n.serverportle = "127.0.0.1," + std::to_string(testing::closedPort());
    n.databazecb = "vorlak";
    setup_.writeSettings(n);
  }

  testing::SetupFolder setup_;
  // Initialised from setup_, which is declared above it and so is constructed first; declaring
  // folder_ first would read a folder not yet made.
  const std::string folder_ = setup_.path();
};

// None of these reads as an id: letters, a trailing letter, a value past the range of a 32-bit
// int, nothing at all, and a decimal.
TEST_F(Uloha, ArgumentThatIsNoIdIsRefusedAfterAPause) {
  for (const std::string arg : {"abc", "12a", "99999999999", "", "1.5"}) {
    const testing::RunResult r = run({arg});
    EXPECT_EQ(r.out, "Id úlohy nemá správný formát." + arg + "\n") << arg;
    EXPECT_EQ(r.exitCode, 0) << arg;
    // Only a lower bound: the run must have paused, however slow the machine.
    EXPECT_GE(r.elapsed.count(), 1900) << arg;
    // A refused argument writes nothing to the run log.
    EXPECT_EQ(runLog(), "") << arg;
  }
}

TEST_F(Uloha, WithoutArgumentOrHandOffFile) {
  const testing::RunResult r = run({});
  EXPECT_EQ(r.out, "Nebyl zadán parametr označující ID úlohy pro zpracování.\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_GE(r.elapsed.count(), 1900);
  const std::string log = runLog();
  // Without an id the log line carries 0; folder_ ends with its separator, so the missing file's
  // path is folder_ followed directly by "paramsc".
  EXPECT_NE(log.find(": ID ulohy: 0: Cannot open file \"" + folder_ + "paramsc\": No such file or directory\r\n"),
            std::string::npos)
      << log;
}

TEST_F(Uloha, HandOffFileWithoutAnId) {
  // A zero, and a byte-order mark followed by letters, count as no id just as an empty file does,
  // and unlike a missing file they leave no run-log line.
  for (const std::string content : {"", "0", "garbage", "\xEF\xBB\xBF" "abc"}) {
    write("paramsc", content);
    const testing::RunResult r = run({});
    EXPECT_EQ(r.out, "Nebyl zadán parametr označující ID úlohy pro zpracování.\n") << content;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(runLog(), "") << content;
  }
}

TEST_F(Uloha, ClosedDatabasePortEndsTheRunWithItsReports) {
  pointAtClosedPort();
  const testing::RunResult r = run({"5"});
  // rfind at position 0 is a starts-with check: the output begins with the error's kind.
  EXPECT_EQ(r.out.rfind("DatabaseError: ", 0), 0u) << r.out;
  EXPECT_EQ(r.exitCode, 0);
  const std::string log = runLog();
  EXPECT_NE(log.find(": ID ulohy: 5: Chyba spojení na databázi, nelze se připojit k sql serveru, úlohu nelze provést.\r\n"),
            std::string::npos)
      << log;
}

TEST_F(Uloha, TakesTheIdFromTheFirstArgumentElseTheHandOffFile) {
  pointAtClosedPort();
  write("paramsc", "12");
  // The first argument wins over the file's 12, and the extra "x" is ignored.
  run({"15", "x"});
  run({});
  // A byte-order mark before the id and a CR LF after it still read as 21.
  write("paramsc", "\xEF\xBB\xBF" "21\r\n");
  run({});
  const std::string log = runLog();
  const auto at15 = log.find(": ID ulohy: 15: ");
  const auto at12 = log.find(": ID ulohy: 12: ");
  const auto at21 = log.find(": ID ulohy: 21: ");
  ASSERT_NE(at15, std::string::npos) << log;
  ASSERT_NE(at12, std::string::npos) << log;
  ASSERT_NE(at21, std::string::npos) << log;
  // The ids appear in the order of the runs, so each came from its own run rather than from an
  // earlier line.
  EXPECT_LT(at15, at12);
  EXPECT_LT(at12, at21);
  EXPECT_EQ(platform::readWholeFile(folder_ + "paramsc"), "\xEF\xBB\xBF" "21\r\n") << "the runner leaves the file alone";
}

// Defaults in place of a settings file that is there but unusable would log in as "sa" without a
// password: the run says which file and why, and ends before any connection.
TEST_F(Uloha, SettingsFileThatCannotBeUsedEndsTheRunBeforeAnyLogin) {
  Nastaveni n;
  n.serverportle = "127.0.0.1," + std::to_string(testing::closedPort());
  IniDocument doc;
  zapisnastaveni(doc, n);
  const std::string plain = doc.text();
  // A usable file as it lies on disk, a byte-order mark and then the scrambled text; each case
  // below breaks it in one way.
  const std::string saved = "\xEF\xBB\xBF" + sifruj(plain, kPassPhrase, true);
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* why;
  };
  const std::string path = folder_ + "dorvik";
  // Returns a maker that writes `content` when called, so each case writes its file only after the
  // loop has cleared the path.
  const auto bytes = [this](std::string content) { return [this, content] { write("dorvik", content); }; };
  // In "cut short" the 3 stands for the byte-order mark's three bytes; "too large" appends
  // kLargestSettingsFile line breaks, so the file passes the limit whatever the text's own size.
  const Case cases[] = {
      {"empty", bytes(""), "soubor je prázdný (0 bajtů)"},
      {"garbage", bytes(std::string(500, '\x01') + "#%&"), "ani po dešifrování v něm není žádné nastavení"},
      {"not scrambled", bytes(plain), "soubor není zašifrovaný"},
      {"cut short", bytes(saved.substr(0, 3 + plain.find("[mail]"))), "soubor je neúplný, chybí v něm [mail] osobale"},
      {"too large", bytes(saved + std::string(kLargestSettingsFile, '\n')), "je příliš velký ("},
      {"folder", [&] { fs::create_directory(path); }, "není obyčejný soubor (je to složka)"},
      {"fifo", [&] { ::mkfifo(path.c_str(), 0600); }, "není obyčejný soubor (je to roura (FIFO))"},
  };
  for (const Case& c : cases) {
    // remove_all, since an earlier case may have left a folder at the path; the log is removed so
    // each case's check sees only its own run.
    fs::remove_all(path);
    fs::remove(folder_ + "dvlog.txt");
    c.make();
    const testing::RunResult r = run({"5"});
    const std::string line = "Soubor nastavení \"" + path + "\" nelze použít: ";
    EXPECT_EQ(r.exitCode, 1) << c.name << r.out << r.err;
    EXPECT_EQ(r.out.rfind(line + c.why, 0), 0u) << c.name << ": " << r.out;
    // No ".." anywhere, so the reason and the sentence around it join without a doubled full stop.
    EXPECT_EQ(r.out.find(".."), std::string::npos) << c.name << ": " << r.out;
    // No DatabaseError in the output shows that the run stopped before trying to log in.
    EXPECT_EQ(r.out.find("DatabaseError"), std::string::npos) << c.name << ": no login is tried: " << r.out;
    EXPECT_NE(runLog().find(": ID ulohy: 5: " + line), std::string::npos) << c.name << ": " << runLog();
  }
  fs::remove_all(path);
  const testing::RunResult first = run({"5"});
  // With no settings file at all the run goes on with defaults and tries a login, which fails
  // here; only a file that is there but unusable stops it before.
  EXPECT_NE(first.out.find("DatabaseError"), std::string::npos) << "a first start without a file connects as before";
}

// An id with blanks around it means the id whichever side they are on; what is no hand-off file is not read.
TEST_F(Uloha, HandOffFileWithBlanksOrInPlaceOfSomethingElse) {
  pointAtClosedPort();
  // Blanks before or after the id, tabs and a closing CR LF are all dropped.
  for (const std::string& text : {std::string("31 "), std::string(" 32"), std::string("\t33 \r\n")}) {
    write("paramsc", text);
    run({});
  }
  const std::string log = runLog();
  for (const char* id : {"31", "32", "33"}) {
    EXPECT_NE(log.find(std::string(": ID ulohy: ") + id + ": Chyba spojení na databázi"), std::string::npos)
        << id << ": " << log;
  }
  const std::string path = folder_ + "paramsc";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* why;
  };
  const Case cases[] = {
      {"fifo", [&] { ::mkfifo(path.c_str(), 0600); }, "není obyčejný soubor (je to roura (FIFO)), nečte se."},
      {"folder", [&] { fs::create_directory(path); }, "není obyčejný soubor (je to složka), nečte se."},
      {"too large", [&] { write("paramsc", "7" + std::string(kLargestHandOffFile, ' ')); }, "je příliš velký ("},
  };
  for (const Case& c : cases) {
    // remove_all also clears the folder the previous case made at this path.
    fs::remove_all(path);
    fs::remove(folder_ + "dvlog.txt");
    // Opening a FIFO for reading blocks until a writer appears, so the run ends only if the runner
    // checks the file's type before opening it.
    c.make();
    const testing::RunResult r = run({});
    // Each case falls back to having no id, the same as when the file is missing.
    EXPECT_EQ(r.out, "Nebyl zadán parametr označující ID úlohy pro zpracování.\n") << c.name;
    EXPECT_NE(runLog().find(": ID ulohy: 0: Soubor \"" + path + "\" " + c.why), std::string::npos)
        << c.name << ": " << runLog();
  }
}

TEST_F(Uloha, PortThatIsNoNumberEndsWithExitCodeOne) {
  Nastaveni n;
  // "14x" cannot be read as a port number.
  n.serverportle = "127.0.0.1,14x";
  setup_.writeSettings(n);
  const testing::RunResult r = run({"5"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ConversionError: '14x' is not a valid integer value\r\n");
  // This failure goes to standard error only; the run log gets no line.
  EXPECT_EQ(runLog(), "");
}

}  // namespace
}  // namespace dorvik
