// tryParseInt32 and parseInt32.
#include "core/integer_text.h"

#include <string>

namespace dorvik {
namespace {

// For base 10, 'a'..'f' yield 10..15, which the final check rejects like any other non-digit.
int digitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

}  // namespace

std::optional<std::int32_t> tryParseInt32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // The sign comes before any hex prefix, so "-0x10" gives -16.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Empty text, a lone sign, or a prefix with no digits returns nothing.
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  // The negative limit lets "-2147483648" parse. The check after each digit keeps the 64-bit value
  // from overflowing.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; i < text.size(); ++i) {
    const int d = digitValue(text[i], base);
    if (d < 0) return std::nullopt;
    value = value * base + d;
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::optional<std::int32_t> tryParseTrimmedInt32(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return tryParseInt32(text);
}

std::int32_t parseInt32(std::string_view text) {
  if (auto v = tryParseInt32(text)) return *v;
  throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace dorvik
