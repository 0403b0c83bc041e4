// Where each program finds the files the programs write: beside the executables, or the package's folders.
#include <gtest/gtest.h>

#include <string>

#include "platform/program_folder.h"

namespace dorvik::platform {
namespace {

// Each case is one program in one folder, together with all six folders it should get.
struct Case {
  const char* name;
  Program program;
  const char* ownFolder;
  FileFolders expected;
};

TEST(FileFolders, BesideTheExecutablesExceptForThePackagesPrograms) {
  // The package's service, runner and setup tool share these folders. Both logs go to
  // /var/log/dorvik, while the hand-off file and the lock go to the dvsc subfolder.
  const FileFolders package{"/opt/dorvik/", "/var/lib/dorvik/", "/var/lib/dorvik/dvsc/", "/var/log/dorvik/",
                            "/var/log/dorvik/", "/var/lib/dorvik/dvsc/"};
  FileFolders packageService = package;
  // The service's programs folder is its own folder plus "..", left unresolved.
  packageService.programs = "/opt/dorvik/dvsc/../";
  // In a copied setup folder everything lies beside the executables, except the service's log and
  // lock, which lie in the dvsc subfolder.
  const FileFolders copied{"/home/servis/dorvik/", "/home/servis/dorvik/",      "/home/servis/dorvik/",
                           "/home/servis/dorvik/", "/home/servis/dorvik/dvsc/", "/home/servis/dorvik/dvsc/"};
  const std::string up = "/home/servis/dorvik/dvsc/../";
  const FileFolders copiedService{up, up, up, up, "/home/servis/dorvik/dvsc/", "/home/servis/dorvik/dvsc/"};
  // "/opt/dorvik2/" begins like the package folder but is treated as a copied setup folder, so the
  // match must cover the whole folder name.
  const FileFolders optCopy{"/opt/dorvik2/", "/opt/dorvik2/", "/opt/dorvik2/", "/opt/dorvik2/", "/opt/dorvik2/dvsc/",
                            "/opt/dorvik2/dvsc/"};
  const std::string optUp = "/opt/dorvik/../";
  // A service directly in /opt/dorvik/ is not the package's service, which lies in dvsc. It is
  // treated as copied, with its setup folder one level up.
  const FileFolders serviceInPackageRoot{optUp, optUp, optUp, optUp, "/opt/dorvik/", "/opt/dorvik/"};
  // A runner in the package's dvsc folder is treated as a copied setup folder with its own dvsc
  // subfolder.
  const FileFolders runnerInServiceFolder{"/opt/dorvik/dvsc/",      "/opt/dorvik/dvsc/",      "/opt/dorvik/dvsc/",
                                          "/opt/dorvik/dvsc/",      "/opt/dorvik/dvsc/dvsc/", "/opt/dorvik/dvsc/dvsc/"};
  const Case cases[] = {
      {"runner of the package", Program::runner, "/opt/dorvik/", package},
      {"setup tool of the package", Program::setupTool, "/opt/dorvik/", package},
      {"service of the package", Program::service, "/opt/dorvik/dvsc/", packageService},
      {"runner of a copied setup folder", Program::runner, "/home/servis/dorvik/", copied},
      {"setup tool of a copied setup folder", Program::setupTool, "/home/servis/dorvik/", copied},
      {"service of a copied setup folder", Program::service, "/home/servis/dorvik/dvsc/", copiedService},
      {"a folder that only begins like the package's", Program::runner, "/opt/dorvik2/", optCopy},
      {"the service in the package's own folder", Program::service, "/opt/dorvik/", serviceInPackageRoot},
      {"the runner in the package's service folder", Program::runner, "/opt/dorvik/dvsc/", runnerInServiceFolder},
  };
  for (const Case& c : cases) {
    // All cases share one loop, so SCOPED_TRACE labels each failure with the name of its case.
    SCOPED_TRACE(c.name);
    const FileFolders f = fileFolders(c.program, c.ownFolder);
    EXPECT_EQ(f.programs, c.expected.programs);
    EXPECT_EQ(f.settings, c.expected.settings);
    EXPECT_EQ(f.handOff, c.expected.handOff);
    EXPECT_EQ(f.runLog, c.expected.runLog);
    EXPECT_EQ(f.serviceLog, c.expected.serviceLog);
    EXPECT_EQ(f.serviceLock, c.expected.serviceLock);
  }
}

}  // namespace
}  // namespace dorvik::platform
