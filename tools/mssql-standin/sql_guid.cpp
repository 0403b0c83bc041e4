// uniqueidentifier text and wire forms.
#include "sql_guid.h"

#include <cctype>

namespace standin {
namespace {

// Byte order of the wire form: the text's bytes in this order.
constexpr int kWireOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

// Returns the digit's value 0 to 15, or -1 for any other character, which is how the callers
// reject or skip non-hex input.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> normaliseGuid(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // Braces are stripped only when both are present and the inner text is exactly 36 characters, so
  // "{...}" with one brace missing fails the length test below.
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  if (s.size() != 36) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Dashes must stand exactly at indexes 8, 13, 18 and 23, giving groups of 8-4-4-4-12 hex
    // digits, and nowhere else.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (s[i] == '-')) return std::nullopt;
    if (!dash && hexValue(s[i]) < 0) return std::nullopt;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  }
  return out;
}

// Reads exactly sixteen bytes of b; text byte i comes from wire byte kWireOrder[i], so wire bytes
// 33 22 11 00 give the first group "00112233".
std::string guidFromBytes(std::string_view b) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // A dash goes before text bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    const auto byte = static_cast<unsigned char>(b[static_cast<std::size_t>(kWireOrder[i])]);
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

std::string guidToBytes(const std::string& g) {
  std::string plain;
  for (char c : g) {
    if (c != '-') plain += c;
  }
  std::string textOrder(16, '\0');
  // Pairs of hex digits fill the bytes in text order; with fewer than 32 digits, the remaining
  // bytes stay zero.
  for (std::size_t i = 0; i < 16 && 2 * i + 1 < plain.size(); ++i)
    textOrder[i] = static_cast<char>(hexValue(plain[2 * i]) * 16 + hexValue(plain[2 * i + 1]));
  std::string wire(16, '\0');
  // The same table serves both directions because it only swaps bytes within the first three
  // groups (0↔3, 1↔2, 4↔5, 6↔7), so applying it twice restores the order.
  for (int i = 0; i < 16; ++i) wire[static_cast<std::size_t>(i)] = textOrder[static_cast<std::size_t>(kWireOrder[i])];
  return wire;
}

}  // namespace standin
