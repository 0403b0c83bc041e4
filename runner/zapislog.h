// The run log dvlog.txt: one line per failure, appended whole even with several runners at once.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/local_time.h"

namespace dorvik {

inline constexpr std::string_view kRunLogFileName = "dvlog.txt";

// "<date-time>: ID ulohy: <id>: <message>" followed by CR LF; line breaks inside
// the message are written as " | ", so every line of the file is one message.
std::string radeklogu(const DateTime& kdy, std::int32_t idulohy, std::string_view zprava);

// Appends one line to dvlog.txt in `slozka` (with trailing separator), creating
// the file without byte-order mark. Never throws: a log that cannot take the
// line (no rights, a full disk, a folder in its place) must not stop the
// deliveries, so the line goes to the system's log instead (the journal,
// the Windows event log), after one notice there saying why, once per run.
void zapislog(const std::string& slozka, std::int32_t idulohy, std::string_view zprava) noexcept;

// The source name of the runner's lines in the system's log.
inline constexpr std::string_view kSystemLogSource = "uloha";

}  // namespace dorvik
