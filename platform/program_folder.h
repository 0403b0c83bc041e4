// The folder of the running program's executable, and the rule that finds the files the programs write.
#pragma once
#include <string>

namespace dorvik::platform {

// Absolute path of the executable's folder, with a trailing separator ("/" or "\").
std::string programFolder();

// Separator that programFolder() ends with.
char pathSeparator();

// What an executable's file name ends with: ".exe" on Windows, nothing on POSIX.
#ifdef _WIN32
inline constexpr const char* kExecutableSuffix = ".exe";
#else
inline constexpr const char* kExecutableSuffix = "";
#endif

// The three programs; the service's executable lies in the subfolder `dvsc` of the setup folder.
enum class Program { runner, service, setupTool };

// Where the programs' files lie, each a folder with its trailing separator.
struct FileFolders {
  std::string programs;     // the setup folder: `uloha`, the setup tool, `dvsc/dvsc`
  std::string settings;     // the settings file `dorvik` and the setup tool's `dvgrid.ini`
  std::string handOff;      // `paramsc`
  std::string runLog;       // `dvlog.txt`
  std::string serviceLog;   // `dvsc.log`
  std::string serviceLock;  // `dvsc.lock`
};

// Everything beside the executables, as a setup folder holds it: a program of that kind whose
// executable lies in `ownFolder` (with its trailing separator). The service reaches the setup
// folder as its own folder + "..".
FileFolders besideTheProgram(Program program, const std::string& ownFolder);

// The rule every program follows: beside the executables (besideTheProgram), except for the
// programs of the Linux package, which run from its folder kPackageFolder; written files there
// go to folders that the package's user may write without being able to touch the programs:
// the settings in kPackageSettingsFolder, `paramsc` and the service's lock in
// kPackageStateFolder, the logs in kPackageLogFolder. On Windows always beside the executables.
FileFolders fileFolders(Program program, const std::string& ownFolder);

// The rule for the running program, from programFolder().
FileFolders fileFolders(Program program);

#ifndef _WIN32
inline constexpr const char* kPackageFolder = "/opt/dorvik/";
inline constexpr const char* kPackageSettingsFolder = "/var/lib/dorvik/";
inline constexpr const char* kPackageStateFolder = "/var/lib/dorvik/dvsc/";
inline constexpr const char* kPackageLogFolder = "/var/log/dorvik/";
#endif

}  // namespace dorvik::platform
