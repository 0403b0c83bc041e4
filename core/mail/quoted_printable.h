// Quoted-printable text of the message's parts, encoded here so that the whole message has a known size.
#pragma once
#include <string>
#include <string_view>

namespace dorvik {

// The text in quoted-printable (RFC 2045): CR LF stays a line break, every
// other control byte, "=", 8-bit byte and a blank at a line's end is written
// as "=XX", and lines are cut by soft breaks ("=" CR LF) to at most 76
// characters. libcurl's own encoder cannot tell the encoded size in advance,
// which the SIZE declaration of MAIL FROM needs.
std::string quotedPrintable(std::string_view text);

}  // namespace dorvik
