// The recipients text of posliemail split into the addresses that get an RCPT each.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace dorvik {

// Splits at ";" and ",", trims each item and drops empty ones, so trailing or
// doubled separators add no recipient. An item "Name <address>" gives the
// address. An address that came before (by addressKey) is dropped too: one
// mailbox gets one RCPT and one copy, however often a list names it.
std::vector<std::string> parseRecipients(std::string_view text);

// The address as repeats are recognised: trimmed, ASCII letters in lower
// case. Mail servers treat the local part without regard to case as well, and
// a second copy of a mail is the worse mistake than a merged mailbox.
std::string addressKey(std::string_view address);

}  // namespace dorvik
