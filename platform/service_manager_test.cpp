// The POSIX face of the service manager where no systemd runs (as on our build machines), and the administrator check.
#include "platform/service_manager.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/admin_rights.h"

namespace dorvik::platform {
namespace {

// The access both opening tests ask for. The first test also adds the lock right, which shows that
// the refusal does not depend on the access requested.
constexpr std::uint32_t kOpenAccess = scm_access::kConnect | scm_access::kEnumerateService;

TEST(ServiceManagerFace, WithoutSystemdOpeningFailsWithAClearErrorInsteadOfAnyState) {
  // Where this systemd directory exists, opening could succeed, so the test only judges machines
  // without it.
  if (std::filesystem::is_directory("/run/systemd/system")) GTEST_SKIP() << "systemd runs on this machine";
  EXPECT_FALSE(serviceManagerRunning());
  for (const std::uint32_t access : {kOpenAccess, kOpenAccess | scm_access::kLock}) {
    try {
      openServiceManager("", access);
      // Returning at all is the failure. The result is never looked at, because the call must
      // throw for every access in the list.
      ADD_FAILURE() << "opened with access " << access;
    } catch (const OsError& e) {
      EXPECT_EQ(e.code(), scm_error::kServerUnavailable);
      EXPECT_STREQ(e.what(),
                   "Nelze otevřít správce služeb: na tomto počítači neběží žádný správce služeb (systemd nebyl nalezen).");
    }
  }
}

TEST(ServiceManagerFace, AnotherComputersManagerCannotBeReached) {
  try {
    // The test has no skip, so a named other computer must be refused with the same code even
    // where systemd runs.
    openServiceManager("werkstatt-pc", kOpenAccess);
    ADD_FAILURE() << "opened";
  } catch (const OsError& e) {
    EXPECT_EQ(e.code(), scm_error::kServerUnavailable);
    EXPECT_STREQ(e.what(), "Nelze otevřít správce služeb počítače werkstatt-pc: dosažitelný je jen systemd tohoto počítače.");
  }
}

// Holds both ways: a run as effective root must see the rights, and a run as any other user must
// not.
TEST(AdministratorRights, AreTheEffectiveRootUser) { EXPECT_EQ(hasAdministratorRights(), ::geteuid() == 0); }

TEST(AdministratorRights, AreGoneOnceRootIsDropped) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs as root only, to drop the rights";
  // In a child, so that the test program keeps its own rights.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // setresuid sets the real, effective and saved ids together, so no saved root id is left to
    // regain. Exit code 2 separates a failed drop from a wrong answer, which is 1.
    if (::setresuid(65534, 65534, 65534) != 0) ::_exit(2);  // nobody
    ::_exit(hasAdministratorRights() ? 1 : 0);
  }
  int status = 0;
  // Waiting reaps the child and fills status. A child killed by a signal has no exit code, which
  // the next line checks.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: still an administrator; 2: the rights could not be dropped";
}

}  // namespace
}  // namespace dorvik::platform
