// service_control.exe: sends pause or continue to a service and prints the state it reports; Wine's sc and net lack
// both. With stop it prints every state and checkpoint the service reports until it has stopped.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

// Turns the state the service reports into the word printed. A state not listed prints as UNKNOWN.
const wchar_t* stateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return L"STOPPED";
    case SERVICE_START_PENDING: return L"START_PENDING";
    case SERVICE_STOP_PENDING: return L"STOP_PENDING";
    case SERVICE_RUNNING: return L"RUNNING";
    case SERVICE_CONTINUE_PENDING: return L"CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return L"PAUSE_PENDING";
    case SERVICE_PAUSED: return L"PAUSED";
    default: return L"UNKNOWN";
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool stop = argc == 3 && std::wcscmp(argv[2], L"stop") == 0;
  // Exactly two arguments are needed: the service name, then one of the three commands.
  if (argc != 3 || (!stop && std::wcscmp(argv[2], L"pause") != 0 && std::wcscmp(argv[2], L"continue") != 0)) {
    std::fwprintf(stderr, L"usage: service_control NAME pause|continue|stop\n");
    return 2;
  }
  const DWORD control = stop                                  ? SERVICE_CONTROL_STOP
                        : std::wcscmp(argv[2], L"pause") == 0 ? SERVICE_CONTROL_PAUSE
                                                              : SERVICE_CONTROL_CONTINUE;
  // Connect rights are enough for OpenServiceW. The service handle carries the rights that matter.
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (scm == nullptr) {
    std::fwprintf(stderr, L"OpenSCManagerW failed: error %lu\n", GetLastError());
    return 1;
  }
  // These rights cover all three controls and the status queries that the stop loop makes.
  SC_HANDLE service = OpenServiceW(scm, argv[1], SERVICE_PAUSE_CONTINUE | SERVICE_STOP | SERVICE_QUERY_STATUS);
  int rc = 0;
  SERVICE_STATUS status{};
  if (service == nullptr) {
    std::fwprintf(stderr, L"OpenServiceW failed: error %lu\n", GetLastError());
    rc = 1;
  } else if (!ControlService(service, control, &status)) {
    std::fwprintf(stderr, L"ControlService failed: error %lu\n", GetLastError());
    rc = 1;
  } else if (!stop) {
    // ControlService fills status at the moment of the control, so a pending state such as
    // PAUSE_PENDING may be what is printed.
    std::wprintf(L"%ls\n", stateName(status.dwCurrentState));
  } else {
    // Every change of state or checkpoint, for at most a minute.
    SERVICE_STATUS last{};
    // 600 rounds of 100 ms give about a minute. The loop also ends when the service reports
    // STOPPED or a query fails.
    for (int i = 0; i < 600 && status.dwCurrentState != SERVICE_STOPPED; ++i) {
      // Only changes are printed, e.g. "STOP_PENDING 1", then "STOP_PENDING 2".
      if (status.dwCurrentState != last.dwCurrentState || status.dwCheckPoint != last.dwCheckPoint) {
        std::wprintf(L"%ls %lu\n", stateName(status.dwCurrentState), status.dwCheckPoint);
        last = status;
      }
      Sleep(100);
      if (!QueryServiceStatus(service, &status)) break;
    }
    // The final state is always printed: STOPPED when the service stopped in time, otherwise the
    // last state seen. The exit code stays 0 either way.
    std::wprintf(L"%ls\n", stateName(status.dwCurrentState));
  }
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(scm);
  return rc;
}
