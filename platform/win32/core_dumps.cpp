// Win32 face of disableCoreDumps(): no error box, no heap in error reports, and a crash ends the process before any report.
#include "platform/core_dumps.h"

#include <windows.h>

namespace dorvik::platform {
namespace {

// WerSetFlags' flag that keeps the heap out of a report.
constexpr DWORD kWerNoHeap = 1;  // WER_FAULT_REPORTING_FLAG_NOHEAP

// Runs for a crash that no handler took (never under a debugger): the process ends here with the
// crash's code, so Windows Error Reporting never gets to write a dump of it.
LONG WINAPI endAtOnce(EXCEPTION_POINTERS* info) {
  ::TerminateProcess(::GetCurrentProcess(), info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

// kernel32's WerSetFlags, looked up by name: the toolchain's werapi.h does not compile on its own,
// and a system without it still runs the program.
void keepHeapOutOfReports() {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  using WerSetFlagsFunction = HRESULT(WINAPI*)(DWORD);
  const auto generic = reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "WerSetFlags"));
  if (generic != nullptr) reinterpret_cast<WerSetFlagsFunction>(generic)(kWerNoHeap);
}

}  // namespace

void disableCoreDumps() noexcept {
  // No "stopped working" box, which would also hold a runner started by the service.
  ::SetErrorMode(::GetErrorMode() | SEM_NOGPFAULTERRORBOX);
  // What still reaches error reporting (a fail-fast, which skips the filter below) carries no heap,
  // where the passwords live.
  keepHeapOutOfReports();
  ::SetUnhandledExceptionFilter(endAtOnce);
}

}  // namespace dorvik::platform
