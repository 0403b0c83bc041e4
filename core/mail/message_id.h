// The Message-ID of an outgoing mail: unique, and at the sender's own domain.
#pragma once
#include <string>
#include <string_view>

namespace dorvik {

// "<time.random.counter@domain>": the time in microseconds, 64 random bits and
// a counter of this process, all in base 36, so two ids never repeat even
// within one microsecond; the domain is the sender address's, or "localhost"
// when it has none that can stand in an id (RFC 5322 dot-atom).
std::string messageId(std::string_view fromAddress);

}  // namespace dorvik
