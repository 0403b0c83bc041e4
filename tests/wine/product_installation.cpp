// ProductInstallation: the installer and the uninstaller run through Wine, and what they leave on drive C:.
#include "tests/wine/product_installation.h"

#include <algorithm>
#include <chrono>

namespace dorvik::wine {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// For version "1.2" this gives win64Build/dorvik-1.2-win64.exe.
fs::path installerOf(const fs::path& win64Build, const std::string& version) {
  return win64Build / ("dorvik-" + version + "-win64.exe");
}

std::vector<std::string> programFiles(const fs::path& folder) {
  std::vector<std::string> files;
  // A folder that is missing or not a directory gives an empty list instead of an error from the
  // iterator.
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string extension = entry.path().extension().string();
    // The extension test is case-sensitive. generic_string keeps the list the same on every
    // platform, e.g. "dvsc/dvsc.exe".
    if (extension == ".exe" || extension == ".dll") files.push_back(fs::relative(entry.path(), folder).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

ProductInstallation::ProductInstallation(const WineSession& wine, fs::path prefix, fs::path installer,
                                         std::string folderName)
    : wine_(wine),
      prefix_(std::move(prefix)),
      installer_(std::move(installer)),
      folderName_(std::move(folderName)),
      folder_(prefix_ / "drive_c") {
  // Backslashes become "/", so that "Program Files\dorvik" becomes prefix/drive_c/Program
  // Files/dorvik, two folders deep, rather than a single name.
  std::string relative = folderName_;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  folder_ /= relative;
}

Outcome ProductInstallation::install() const {
  // NSIS takes /D= unquoted and last; Wine would quote a folder with blanks.
  return wine_.wine(quoted(installer_.string()) + " /S " + quoted("/D=" + windowsFolder()));
}

std::string ProductInstallation::uninstall() const {
  const fs::path uninstaller = folder_ / "Uninstall.exe";
  if (!fs::exists(uninstaller)) return "no uninstaller in " + folder_.string();
  const Outcome started = wine_.wine(quoted(uninstaller.string()) + " /S");
  if (started.exitCode != 0) return "the uninstaller failed: " + started.output;
  // A zero exit code only means Wine's command returned. The uninstaller's copy may still be
  // working, so both paths are polled for up to 60 seconds.
  if (!eventually([&] { return !fs::exists(uninstaller) && !fs::exists(startMenuFolder()); }, 60s)) {
    // If the uninstaller is still there, it has not finished. Otherwise only the Start-menu folder
    // was left behind.
    return fs::exists(uninstaller) ? "the uninstaller did not finish in 60 s"
                                   : "the uninstaller left its Start-menu folder " + startMenuFolder().string();
  }
  return "";
}

fs::path ProductInstallation::startMenuFolder() const {
  return prefix_ / "drive_c" / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "dorvik";
}

bool ProductInstallation::serviceNamesThisFolder() const {
  const Outcome key = wine_.wine("reg query 'HKLM\\System\\CurrentControlSet\\Services\\dvservice' /v ImagePath");
  // The match needs the quoted program path, e.g. "C:\dorvik-test\dvsc\dvsc.exe" with its quotes,
  // so a path without quotes does not count.
  return key.exitCode == 0 && key.output.find("\"" + windowsFolder() + "\\dvsc\\dvsc.exe\"") != std::string::npos;
}

}  // namespace dorvik::wine
