// Base64 (RFC 4648, with padding) for the encoded-words of the mail headers.
#pragma once
#include <string>
#include <string_view>

namespace dorvik {

// The bytes as base64 text, "=" padded to a multiple of four characters, on one line.
std::string base64(std::string_view bytes);

}  // namespace dorvik
