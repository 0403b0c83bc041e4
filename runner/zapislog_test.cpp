// The run log: line layout, creation without byte-order mark, and appends from many processes.
#include "runner/zapislog.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_append.h"
#include "tests/common/temp_folder.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;

TEST(Zapislog, LineLayout) {
  // The C locale for time, so that the expected text does not depend on the machine's locale.
  std::setlocale(LC_TIME, "C");
  // The hour has no leading zero, and the seventh field (5) does not appear in the text.
  EXPECT_EQ(radeklogu(DateTime{2026, 12, 11, 8, 10, 0, 5}, 12, "Chyba"), "11.12.2026 8:10:00: ID ulohy: 12: Chyba\r\n");
}

TEST(Zapislog, LineBreaksInsideAMessageKeepItOnOneLine) {
  std::setlocale(LC_TIME, "C");
  const std::pair<const char*, const char*> cases[] = {
      {"a\r\nb", "a | b"},
      {"a\nb", "a | b"},
      {"a\rb", "a | b"},
      {"a\n\rb", "a |  | b"},  // LF CR is two breaks, not one
      {"a\r\n\r\nb\r\n", "a |  | b | "},
      {"bez zalomení", "bez zalomení"},
  };
  for (const auto& [zprava, radek] : cases) {
    // At exactly midnight only the date is written, as the expected prefix "11.12.2026: " shows.
    EXPECT_EQ(radeklogu(DateTime{2026, 12, 11, 0, 0, 0, 0}, 0, zprava),
              "11.12.2026: ID ulohy: 0: " + std::string(radek) + "\r\n")
        << zprava;
  }
}

class RunLog : public ::testing::Test {
 protected:
  testing::TempFolder temp_;
  // Declared after temp_, so the folder exists when its path is read.
  const std::string folder_ = temp_.path();
};

TEST_F(RunLog, CreatesWithoutBomThenAppends) {
  zapislog(folder_, 3, "první");
  zapislog(folder_, 4, "druhá");
  const std::string text = platform::readWholeFile(folder_ + "dvlog.txt");
  // The file must not start with a UTF-8 byte-order mark.
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
  const auto first = text.find(": ID ulohy: 3: první\r\n");
  const auto second = text.find(": ID ulohy: 4: druhá\r\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
}

TEST_F(RunLog, ATwoLineErrorIsOneLineOfTheFile) {
  zapislog(folder_, 5, "[FreeTDS][SQL Server]Invalid object name 'devices'.\r\nStatement: select * from devices");
  zapislog(folder_, 6, "další");
  const std::string text = platform::readWholeFile(folder_ + "dvlog.txt");
  std::vector<std::string> lines;
  // Splits on CR LF; a trailing piece without one would be dropped, but every line written ends
  // with one.
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  ASSERT_EQ(lines.size(), 2u) << text;
  EXPECT_NE(lines[0].find(": ID ulohy: 5: [FreeTDS][SQL Server]Invalid object name 'devices'. | Statement: select"),
            std::string::npos)
      << lines[0];
  // The first CR or LF is the first CR LF, so the break inside the message left no bare CR or LF.
  EXPECT_EQ(text.find_first_of("\r\n"), text.find("\r\n")) << "no stray break before the first line end";
  EXPECT_NE(lines[1].find(": ID ulohy: 6: další"), std::string::npos);
}

TEST_F(RunLog, ConcurrentRunnersLoseNoLine) {
  constexpr int kRunners = 6, kLines = 200;
  for (int r = 0; r < kRunners; ++r) {
    // Six separate processes, each appending its 200 lines to the same file at the same time.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // _exit leaves the child without running its copy of the test framework's exit handling and
      // the static destructors.
      for (int i = 0; i < kLines; ++i) zapislog(folder_, r + 1, "zpráva " + std::to_string(i));
      ::_exit(0);
    }
  }
  for (int r = 0; r < kRunners; ++r) {
    int status = 0;
    ::wait(&status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a runner failed to append";
  }
  const std::string text = platform::readWholeFile(folder_ + "dvlog.txt");
  for (int r = 1; r <= kRunners; ++r) {
    for (int i = 0; i < kLines; ++i) {
      const std::string line = ": ID ulohy: " + std::to_string(r) + ": zpráva " + std::to_string(i) + "\r\n";
      // Searching for the whole line, CR LF included, fails if another process's bytes landed
      // inside it.
      ASSERT_NE(text.find(line), std::string::npos) << "missing " << line;
    }
  }
}

}  // namespace
}  // namespace dorvik
