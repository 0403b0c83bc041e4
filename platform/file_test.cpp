// Shared-file helpers: whole appends and atomic replacement.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/file_append.h"
#include "tests/common/temp_folder.h"

namespace dorvik::platform {
namespace {

namespace fs = std::filesystem;

class FileFixture : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return folder_ + "/" + name; }
  testing::TempFolder temp_;
  const std::string folder_ = temp_.path().substr(0, temp_.path().size() - 1);
};

using AtomicFile = FileFixture;

TEST_F(AtomicFile, ReplacesContentOwnerOnlyAndLeavesNoTemporaryFile) {
  const std::string target = path("dorvik");
  replaceFileAtomically(target, "old", true);
  replaceFileAtomically(target, "new content", true);
  EXPECT_EQ(readWholeFile(target), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(AtomicFile, FailureKeepsTheOldFile) {
  const std::string target = path("dorvik");
  replaceFileAtomically(target, "old", true);
  // A folder in the way of the rename makes the replacement fail after the temporary file was written.
  const std::string blocked = path("blocked");
  fs::create_directory(blocked);
  fs::create_directory(blocked + "/child");
  EXPECT_THROW(replaceFileAtomically(blocked, "x", true), FileError);
  EXPECT_THROW(replaceFileAtomically(path("missing/dorvik"), "x", true), FileError);
  EXPECT_EQ(readWholeFile(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

TEST_F(AtomicFile, ASaveRemovesWhatKilledSavesLeftBehind) {
  const std::string target = path("dorvik");
  const auto ago = [](std::chrono::seconds age) { return fs::file_time_type::clock::now() - age; };
  struct Leftover {
    const char* name;
    std::chrono::seconds age;
    bool removed;
  };
  const Leftover cases[] = {
      {"dorvik.tmp-a1B2c3", std::chrono::hours(2), true},    // a killed save
      {"dorvik.tmp-Zz9Yy8", std::chrono::seconds(5), false},  // young: perhaps another save in flight
      {"paramsc.tmp-a1B2c3", std::chrono::hours(2), false},   // another file's
      {"dorvik.tmp-a1B2c3x", std::chrono::hours(2), false},   // not our pattern
      {"dorvik.tmp", std::chrono::hours(2), false},
  };
  for (const Leftover& c : cases) {
    appendToFile(path(c.name), "half a settings file");
    fs::last_write_time(path(c.name), ago(c.age));
  }
  replaceFileAtomically(target, "new", true);
  for (const Leftover& c : cases) EXPECT_EQ(fs::exists(path(c.name)), !c.removed) << c.name;
  EXPECT_EQ(readWholeFile(target), "new");
}

// The setup tool run as root must not take the settings away from the folder's owner, as whom
// the service starts the runner.
TEST_F(AtomicFile, UnderRootTheFileKeepsItsOwnerOrTakesTheFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const uid_t nobody = 65534;
  ASSERT_EQ(::chown(folder_.c_str(), nobody, nobody), 0);
  const std::string fresh = path("dorvik");
  replaceFileAtomically(fresh, "new", true);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody);
  // An existing file's owner wins over the folder's.
  ASSERT_EQ(::chown(folder_.c_str(), 0, 0), 0);
  replaceFileAtomically(fresh, "newer", true);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readWholeFile(fresh), "newer");
}

using AppendFile = FileFixture;

TEST_F(AppendFile, ConcurrentProcessesAppendWholeLines) {
  const std::string target = path("log.txt");
  constexpr int kProcesses = 8, kLines = 300;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A long line makes torn writes likely if appends were not exclusive.
      const std::string line = std::string(5000, static_cast<char>('a' + p)) + "\r\n";
      for (int i = 0; i < kLines; ++i) appendToFile(target, line);
      ::_exit(0);
    }
  }
  for (int p = 0; p < kProcesses; ++p) {
    int status = 0;
    ::wait(&status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = readWholeFile(target);
  ASSERT_EQ(text.size(), static_cast<size_t>(kProcesses * kLines * 5002));
  for (size_t at = 0; at < text.size(); at += 5002) {
    ASSERT_EQ(text.find_first_not_of(text[at], at), at + 5000) << "torn line at byte " << at;
    ASSERT_EQ(text.substr(at + 5000, 2), "\r\n");
  }
}

TEST_F(AppendFile, ErrorsNameTheFile) {
  try {
    appendToFile(path("no/such/folder.txt"), "x");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("no/such/folder.txt"), std::string::npos) << e.what();
  }
  EXPECT_THROW(readWholeFile(path("missing")), FileError);
}

using RegularFile = FileFixture;

TEST_F(RegularFile, WhatIsNoRegularFileOrTooLargeIsRefusedWithoutWaiting) {
  fs::create_directory(path("folder"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);  // no writer: a plain open would wait for ever
  std::ofstream(path("eleven")) << "12345678901";
  struct Case {
    std::string file;
    const char* error;  // empty: read whole
  };
  const Case cases[] = {
      {path("folder"), "není obyčejný soubor (je to složka), nečte se."},
      {path("fifo"), "není obyčejný soubor (je to roura (FIFO)), nečte se."},
      {"/dev/zero", "není obyčejný soubor (je to zařízení), nečte se."},
      {path("eleven"), "je příliš velký (11 bajtů, nejvýš 10), nečte se."},
      {path("missing"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    try {
      readRegularFile(c.file, 10);
      ADD_FAILURE() << c.file << " was read";
    } catch (const FileError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("\"" + c.file + "\""), std::string::npos) << text;
      EXPECT_NE(text.find(c.error), std::string::npos) << text;
    }
  }
  EXPECT_EQ(readRegularFile(path("eleven"), 11), "12345678901");
}

}  // namespace
}  // namespace dorvik::platform
