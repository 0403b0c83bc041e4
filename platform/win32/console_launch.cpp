// Win32 face of runInConsoleSession(): the console user's token, CreateProcessAsUserW with a new console, a wait,
// and the end of a runner that outlasts a stop's grace.
#include "platform/console_launch.h"

#include <windows.h>
#include <wtsapi32.h>

#include <cstdio>

#include "platform/win32/win32_util.h"

namespace dorvik::platform {

namespace {

// How the process ended: empty for exit code 0.
std::string exitStatusOf(HANDLE process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return "návratový kód nelze zjistit: " + systemErrorText(GetLastError());
  if (code == 0) return {};
  // Crashes end with an NTSTATUS such as 0xC0000005; those read better in hexadecimal.
  if (code >= 0xC0000000) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    return std::string("návratový kód ") + hex;
  }
  return "návratový kód " + std::to_string(code);
}

}  // namespace

LaunchOutcome runInConsoleSession(const std::string& path, const std::string& argument,
                                  const StopRequested& stopRequested,
                                  std::chrono::milliseconds grace, std::chrono::milliseconds limit) {
  // The service's own startup information, passed on unchanged.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);

  const DWORD session = WTSGetActiveConsoleSessionId();
  if (session == 0xFFFFFFFF) return LaunchOutcome::notStarted("ke konzoli počítače není připojena žádná relace");
  HANDLE rawToken = nullptr;
  if (!WTSQueryUserToken(session, &rawToken)) {
    return LaunchOutcome::notStarted("na konzoli počítače není přihlášen žádný uživatel (WTSQueryUserToken: " +
                                     systemErrorText(GetLastError()) + ")");
  }
  const KernelHandle token{rawToken};

  const std::wstring application = toWide(path);
  // The program's path quoted, so that a folder with blanks ("C:\Program Files") never reaches the
  // runner as an argument, then the one argument (a task id: no blanks, no quotes).
  std::wstring commandLine = L"\"" + application + L"\"";
  if (!argument.empty()) commandLine += L" " + toWide(argument);
  PROCESS_INFORMATION process{};
  if (!CreateProcessAsUserW(token.get(), application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process)) {
    return LaunchOutcome::notStarted("program \"" + path + "\" nelze spustit (CreateProcessAsUserW: " +
                                     systemErrorText(GetLastError()) + ")");
  }
  const KernelHandle processHandle{process.hProcess};
  const KernelHandle threadHandle{process.hThread};
  LaunchOutcome outcome = LaunchOutcome::startedOne();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const bool limited = limit.count() > 0;
  while (WaitForSingleObject(processHandle.get(), stopRequested ? 0 : 50) == WAIT_TIMEOUT) {
    if (limited && std::chrono::steady_clock::now() >= deadline) {
      TerminateProcess(processHandle.get(), 1);
      WaitForSingleObject(processHandle.get(), 5000);
      outcome.timedOut = true;
      return outcome;
    }
    if (!stopRequested || !stopRequested(std::chrono::milliseconds(50))) continue;
    // Stopping: the runner may finish what it does within the grace; then it is ended.
    const auto graceMs = grace.count() < 0 ? 0 : grace.count();
    if (WaitForSingleObject(processHandle.get(), static_cast<DWORD>(graceMs)) == WAIT_OBJECT_0) {
      outcome.exitStatus = exitStatusOf(processHandle.get());
      return outcome;
    }
    TerminateProcess(processHandle.get(), 1);
    WaitForSingleObject(processHandle.get(), 5000);
    outcome.ended = true;
    return outcome;
  }
  outcome.exitStatus = exitStatusOf(processHandle.get());
  return outcome;
}

}  // namespace dorvik::platform
