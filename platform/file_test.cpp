// Shared-file helpers: whole appends and atomic replacement.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/file_append.h"
#include "tests/common/temp_folder.h"

namespace dorvik::platform {
namespace {

namespace fs = std::filesystem;

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// The administrators' group, when this machine has one.
std::optional<gid_t> admGroup() {
  const group* adm = ::getgrnam("adm");
  return adm ? std::optional<gid_t>(adm->gr_gid) : std::nullopt;
}

// Whether this process may give a file of its own to the group adm.
bool mayUseAdm() {
  const auto adm = admGroup();
  if (!adm) return false;
  if (::geteuid() == 0 || ::getegid() == *adm) return true;
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  return std::find(groups.begin(), groups.end(), *adm) != groups.end();
}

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

// The settings hold passwords: the owner's alone, unless the folder hands its group to new files
// (the package's settings folder, whose group is the service's user, who must read them).
TEST_F(AtomicFile, ASecretIsTheOwnersAloneOrAlsoReadableByTheGroupOfASetGroupIdFolder) {
  struct Case {
    const char* name;
    mode_t folderMode;
    mode_t fileMode;
  };
  for (const Case& c : {Case{"plain", 0700, 0600}, Case{"set-group-id", 02750, 0640}}) {
    SCOPED_TRACE(c.name);
    testing::TempFolder temp;
    // As root the folder's group is one the process is not in, as the package's is.
    const gid_t group = ::geteuid() == 0 && admGroup() ? *admGroup() : ::getegid();
    ASSERT_EQ(::chown(temp.path().c_str(), static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(::chmod(temp.path().c_str(), c.folderMode), 0);
    const std::string target = temp / "dorvik";
    for (const char* content : {"first", "second"}) {  // a new file and one that replaces it
      replaceFileAtomically(target, content, true);
      const struct stat st = statOf(target);
      EXPECT_EQ(st.st_mode & 07777, c.fileMode) << content;
      if (c.folderMode & S_ISGID) {
        EXPECT_EQ(st.st_gid, group) << content;
      }
    }
  }
}

using AppendFile = FileFixture;

// The logs name customers: a log that the programs make is readable by its owner and the
// administrators (group adm) where the process may give it to adm, else by its owner alone; a log
// that exists keeps what its owner set.
TEST_F(AppendFile, ANewLogIsItsOwnersAndTheAdministratorsOnly) {
  struct Case {
    const char* name;
    bool admFolder;   // a set-group-ID folder of the group adm, as the package's log folder hands it on
    bool existing;    // the log exists, with mode 0644
    mode_t expectedMode;
    bool expectAdm;
  };
  const bool adm = mayUseAdm();
  const Case cases[] = {
      {"new log", false, false, static_cast<mode_t>(adm ? 0640 : 0600), adm},
      {"new log in a folder of adm", true, false, 0640, true},
      {"existing log", false, true, 0644, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder temp;
    if (c.admFolder) {
      if (!adm) continue;  // only a member of adm (or root) can make such a folder
      ASSERT_EQ(::chown(temp.path().c_str(), static_cast<uid_t>(-1), *admGroup()), 0);
      ASSERT_EQ(::chmod(temp.path().c_str(), 02750), 0);
    }
    const std::string log = temp / "dvlog.txt";
    if (c.existing) {
      appendToFile(log, "");
      ASSERT_EQ(::chown(log.c_str(), static_cast<uid_t>(-1), ::getegid()), 0);
      ASSERT_EQ(::chmod(log.c_str(), 0644), 0);
    }
    appendToFile(log, "line\r\n");
    appendToFile(log, "next\r\n");
    const struct stat st = statOf(log);
    EXPECT_EQ(st.st_mode & 07777, c.expectedMode);
    if (c.expectAdm) {
      EXPECT_EQ(st.st_gid, *admGroup());
    }
    EXPECT_EQ(readWholeFile(log), "line\r\nnext\r\n");
  }
}

// A log whose name is a link to nowhere is an error: nothing is made where the link points.
TEST_F(AppendFile, ALinkToNowhereMakesNoFile) {
  const std::string log = path("dvlog.txt");
  const std::string target = path("elsewhere");
  fs::create_symlink(target, log);
  EXPECT_THROW(appendToFile(log, "x"), FileError);
  EXPECT_FALSE(fs::exists(target));
}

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
