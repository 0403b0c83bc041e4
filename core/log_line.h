// One message, one log line: the line breaks inside a message become " | ".
#pragma once
#include <string>
#include <string_view>

namespace dorvik {

// The message with every CR LF, lone CR and lone LF written as " | ", so that a
// multi-line error (an ODBC error with its context, a mail refusal with its
// status code) stays on the one line of its date and prefix.
std::string jednimradkem(std::string_view zprava);

}  // namespace dorvik
