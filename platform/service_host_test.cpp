// The POSIX service host: the systemd unit, installing without systemd, and stopping on SIGTERM.
#include "platform/service_host.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/error.h"

namespace dorvik::platform {
namespace {

// The executable's path contains a space, so the unit text has to quote it.
const ServiceIdentity kIdentity{"dvservice", "dorvik service", "/opt/dorvik setup/dvsc/dvsc"};

TEST(ServiceHost, UnitText) {
  const std::string unit = systemdUnitText(kIdentity);
  for (const char* line : {"Description=dorvik service\n", "ExecStart=\"/opt/dorvik setup/dvsc/dvsc\"\n",
                           "Restart=on-failure\n", "WantedBy=multi-user.target\n", "Type=simple\n",
                           "KillMode=mixed\n"}) {
    // Each expected line includes its newline, so a longer value on the same key, such as
    // "Type=simpler", would not match.
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  }
}

// A package's own unit is used when it starts this very program, never one of another program.
TEST(ServiceHost, APackagesUnitIsRecognisedByItsProgram) {
  const std::string path = ::testing::TempDir() + "dvservice.service";
  const struct {
    const char* exec;
    bool ours;
  } cases[] = {
      {"ExecStart=/opt/dorvik setup/dvsc/dvsc", true},
      {"ExecStart=\"/opt/dorvik setup/dvsc/dvsc\"", true},
      {"ExecStart=/opt/other/dvsc/dvsc", false},
      {"# ExecStart=/opt/dorvik setup/dvsc/dvsc", false},
  };
  for (const auto& c : cases) {
    // The file is rewritten for each case with the same User line, so only ExecStart differs. Both
    // the quoted and the bare path must match, and a commented-out line must not.
    std::ofstream(path) << "[Service]\nUser=dorvik\n" << c.exec << "\n";
    EXPECT_EQ(unitStartsProgram(path, kIdentity), c.ours) << c.exec;
  }
  // A missing unit file gives false instead of throwing.
  EXPECT_FALSE(unitStartsProgram(path + ".missing", kIdentity));
}

TEST(ServiceHost, InstallWithoutAServiceManagerSaysSo) {
  struct stat st {};
  // The test skips where systemd runs, because installing there would register a real service.
  if (::stat("/run/systemd/system", &st) == 0) GTEST_SKIP() << "systemd runs here";
  try {
    installService(kIdentity);
    FAIL() << "installed without a service manager";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "Službu nelze nainstalovat: na tomto počítači neběží správce služeb (systemd nebyl nalezen).");
  }
  EXPECT_THROW(uninstallService(kIdentity), Error);
}

TEST(ServiceHost, StopRequestEndsTheLoop) {
  bool started = false, shutDown = false;
  int waits = 0;
  const int rc = runService(
      kIdentity, {[&] { started = true; }, [&] { shutDown = true; }}, [&](ServiceControl& control) {
        // The thread signals the whole process after 100 ms, while the body keeps waiting in 20 ms
        // steps.
        std::thread stopper([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          ::kill(::getpid(), SIGTERM);
        });
        while (!control.waitForStop(std::chrono::milliseconds(20))) ++waits;
        // The stopper thread is joined before the body returns, so it does not outlive runService.
        stopper.join();
      });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(started);
  EXPECT_TRUE(shutDown);
  // A positive count shows that the loop polled at least once before the stop request arrived.
  EXPECT_GT(waits, 0);
}

}  // namespace
}  // namespace dorvik::platform
