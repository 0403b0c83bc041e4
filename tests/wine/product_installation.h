// The product as its Windows installer puts it into a Wine prefix: silent install, silent uninstall, the files.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "tests/wine/wine_session.h"

namespace dorvik::wine {

// The installer the Windows build packs (cpack in the build folder), for the given version.
std::filesystem::path installerOf(const std::filesystem::path& win64Build, const std::string& version);

// The programs and DLLs of a setup folder, as paths relative to it with "/" between folders,
// sorted. Other files (settings, logs) are not counted.
std::vector<std::string> programFiles(const std::filesystem::path& folder);

// One installation folder on the prefix's drive C:, named by its path there as Windows
// writes it ("dorvik-test", "Program Files\dorvik").
class ProductInstallation {
 public:
  ProductInstallation(const WineSession& wine, std::filesystem::path prefix, std::filesystem::path installer,
                      std::string folderName);

  // The folder as Linux sees it, and as the installer is told it.
  const std::filesystem::path& folder() const { return folder_; }
  std::string windowsFolder() const { return "C:\\" + folderName_; }

  // Runs the installer silently into the folder and waits for it.
  Outcome install() const;
  // Runs the installed uninstaller silently. It continues from a copy of
  // itself after Wine's command has returned, so this waits until the
  // original and the Start-menu folder, which go last, are gone; "" when they
  // are, else what went wrong.
  std::string uninstall() const;

  // The Start-menu folder of the installation, for all users.
  std::filesystem::path startMenuFolder() const;

  // The service's registration named the installed program, quoted.
  bool serviceNamesThisFolder() const;

 private:
  const WineSession& wine_;
  std::filesystem::path prefix_;
  std::filesystem::path installer_;
  std::string folderName_;
  std::filesystem::path folder_;
};

}  // namespace dorvik::wine
