// base64: three bytes become four characters of the RFC 4648 alphabet.
#include "core/mail/base64.h"

#include <cstdint>

namespace dorvik {

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters per started group of three bytes: 4 bytes give 4*((4+2)/3) = 8.
  out.reserve(4 * ((bytes.size() + 2) / 3));
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Casting through unsigned char keeps bytes above 0x7F from sign-extending into the group's
    // upper bits.
    const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    // Each character takes 6 of the 24 bits, highest first. The first shift needs no mask because
    // the group holds only 24 bits.
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += kAlphabet[(group >> 6) & 0x3F];
    out += kAlphabet[group & 0x3F];
  }
  // One or two bytes left: two or three characters, padded with "=".
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // With one byte left, "f" (0x66) gives group 0x660000. Indexes 25 and 32 give "Zg", and two "="
  // follow. Two bytes add a third character and one "=".
  std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
  if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  out += kAlphabet[group >> 18];
  out += kAlphabet[(group >> 12) & 0x3F];
  out += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
  out += '=';
  return out;
}

}  // namespace dorvik
