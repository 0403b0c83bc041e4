// The file lock that keeps a second copy of the service from running.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "tests/common/temp_folder.h"

namespace dorvik::platform {
namespace {

TEST(FileLock, OneHolderAtATimeAndFreeAgainWhenReleased) {
  testing::TempFolder folder;
  auto first = FileLock::tryLock(folder / "dvsc.lock");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(FileLock::tryLock(folder / "dvsc.lock"), nullptr) << "held by the first";
  first.reset();
  EXPECT_NE(FileLock::tryLock(folder / "dvsc.lock"), nullptr) << "released";
  EXPECT_THROW(FileLock::tryLock(folder / "missing/dvsc.lock"), FileError) << "a folder that is not there";
}

}  // namespace
}  // namespace dorvik::platform
