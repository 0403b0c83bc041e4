// Win32 face of writeSystemLog(): an error entry in the application event log.
#include "platform/system_log.h"

#include <windows.h>

#include "platform/win32/win32_util.h"

namespace dorvik::platform {

void writeSystemLog(const std::string& source, const std::string& message) noexcept {
  try {
    const HANDLE log = RegisterEventSourceW(nullptr, toWide(source).c_str());
    if (log == nullptr) return;
    const std::wstring text = toWide(message);
    const wchar_t* strings[] = {text.c_str()};
    ReportEventW(log, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(log);
  } catch (...) {
    // Out of memory for the text: nothing is left to tell it to.
  }
}

}  // namespace dorvik::platform
