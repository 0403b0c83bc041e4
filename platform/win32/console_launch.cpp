// Win32 face of runInConsoleSession(): the console user's token, CreateProcessAsUserW with a new console, a wait,
// and the end of a runner that outlasts a stop's grace.
#include "platform/console_launch.h"

#include <windows.h>
#include <wtsapi32.h>

#include "platform/win32/win32_util.h"

namespace dorvik::platform {

LaunchOutcome runInConsoleSession(const std::string& path, const StopRequested& stopRequested,
                                  std::chrono::milliseconds grace) {
  // The service's own startup information, passed on unchanged.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);

  const DWORD session = WTSGetActiveConsoleSessionId();
  if (session == 0xFFFFFFFF) return {false, false, "no session is attached to the console"};
  HANDLE rawToken = nullptr;
  if (!WTSQueryUserToken(session, &rawToken)) {
    return {false, false, "no user is logged on at the console: WTSQueryUserToken: " + systemErrorText(GetLastError())};
  }
  const KernelHandle token{rawToken};

  const std::wstring application = toWide(path);
  // No arguments, but the program's path quoted as the command line: without one Windows passes the bare
  // path, and a folder with blanks ("C:\Program Files") would reach the runner as an argument.
  std::wstring commandLine = L"\"" + application + L"\"";
  PROCESS_INFORMATION process{};
  if (!CreateProcessAsUserW(token.get(), application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process)) {
    return {false, false, "CreateProcessAsUserW: " + systemErrorText(GetLastError())};
  }
  const KernelHandle processHandle{process.hProcess};
  const KernelHandle threadHandle{process.hThread};
  if (!stopRequested) {
    WaitForSingleObject(processHandle.get(), INFINITE);
    return {true, false, {}};
  }
  while (WaitForSingleObject(processHandle.get(), 0) == WAIT_TIMEOUT) {
    if (!stopRequested(std::chrono::milliseconds(50))) continue;
    // Stopping: the runner may finish what it does within the grace; then it is ended.
    const auto graceMs = grace.count() < 0 ? 0 : grace.count();
    if (WaitForSingleObject(processHandle.get(), static_cast<DWORD>(graceMs)) == WAIT_OBJECT_0) return {true, false, {}};
    TerminateProcess(processHandle.get(), 1);
    WaitForSingleObject(processHandle.get(), 5000);
    return {true, true, {}};
  }
  return {true, false, {}};
}

}  // namespace dorvik::platform
