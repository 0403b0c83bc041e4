// Exact decimal arithmetic on 128-bit magnitudes: parsing, rounding to a scale and formatting.
#include "sql_decimal.h"

#include <algorithm>
#include <cmath>

namespace standin {
namespace {

DecimalDigits pow10(int n) {
  DecimalDigits p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// Every magnitude has to stay below 10^38, that is, at most 38 digits.
const DecimalDigits kLimit = pow10(38);  // 38 digits at most

// Returns 0 for 0.
int digitCount(DecimalDigits m) {
  int n = 0;
  while (m != 0) {
    m /= 10;
    ++n;
  }
  return n;
}

}  // namespace

std::optional<DecimalValue> parseDecimal(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  DecimalValue v;
  std::size_t i = 0;
  // The sign is optional; a negative zero is made positive at the end.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) v.negative = s[i++] == '-';
  bool anyDigit = false, point = false;
  int digits = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    anyDigit = true;
    // Leading zeros don't count toward the 38 digits, but after the point they still add to the
    // scale, so "0.005" becomes magnitude 5 with scale 3.
    if (v.magnitude == 0 && c == '0') {
      if (point) ++v.scale;
      continue;
    }
    if (++digits > 38) return std::nullopt;
    v.magnitude = v.magnitude * 10 + static_cast<unsigned>(c - '0');
    if (point) ++v.scale;
  }
  if (!anyDigit) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negativeExponent = s[i++] == '-';
    int exponent = 0;
    const std::size_t first = i;
    // Stops reading at an exponent of 1000 or more; any digits left over then fail the end-of-text
    // check.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && exponent < 1000; ++i) exponent = exponent * 10 + (s[i] - '0');
    if (i == first) return std::nullopt;
    // An exponent moves the scale, so "1.5e2" (15 at scale 1) ends at scale -1 and becomes 150 at
    // scale 0 below.
    v.scale += negativeExponent ? exponent : -exponent;
  }
  if (i != s.size()) return std::nullopt;
  if (v.scale < 0) {
    if (digitCount(v.magnitude) - v.scale > 38) return std::nullopt;
    v.magnitude *= pow10(-v.scale);
    v.scale = 0;
  }
  // More than 38 fraction digits are rounded down to 38.
  if (v.scale > 38 && !rescale(v, 38)) return std::nullopt;
  if (v.magnitude == 0) v.negative = false;
  return v;
}

DecimalValue decimalFromInteger(long long value) {
  DecimalValue v;
  v.negative = value < 0;
  // Negates value+1 so that the smallest long long can't overflow.
  v.magnitude = v.negative ? static_cast<DecimalDigits>(-(value + 1)) + 1 : static_cast<DecimalDigits>(value);
  return v;
}

std::optional<DecimalValue> decimalFromDouble(double value, int scale) {
  if (!std::isfinite(value)) return std::nullopt;
  // std::round rounds halves away from zero, so 1.25 at scale 1 gives 13, if the double holds 1.25
  // exactly.
  const double scaled = std::round(std::fabs(value) * std::pow(10.0, scale));
  if (scaled >= 1e38) return std::nullopt;
  DecimalValue v;
  v.negative = value < 0 && scaled != 0;
  v.magnitude = static_cast<DecimalDigits>(scaled);
  v.scale = scale;
  return v;
}

bool rescale(DecimalValue& v, int scale) {
  if (scale > v.scale) {
    const DecimalDigits f = pow10(scale - v.scale);
    // Refuses to scale up when the result would reach 10^38; v is then unchanged.
    if (v.magnitude != 0 && v.magnitude >= kLimit / f) return false;
    v.magnitude *= f;
  } else if (scale < v.scale) {
    const DecimalDigits f = pow10(v.scale - scale);
    const DecimalDigits rest = v.magnitude % f;
    v.magnitude /= f;
    // Rounds half up on the magnitude: 125 at scale 2 to scale 1 leaves remainder 5, and 10 >= 10,
    // so it becomes 13.
    if (rest * 2 >= f) ++v.magnitude;
  }
  v.scale = scale;
  if (v.magnitude == 0) v.negative = false;
  // Rounding up can reach 10^38, for example from 38 nines followed by a 5; the value is changed
  // but reported as failed.
  return v.magnitude < kLimit;
}

// Digits before the point, 0 for pure fractions: 123.45 gives 3, and 0.05 gives max(0, 1-2) = 0.
int integerDigits(const DecimalValue& v) { return std::max(0, digitCount(v.magnitude) - v.scale); }

// 1200 gives 2; 0 gives 0.
int significantDigits(const DecimalValue& v) {
  DecimalDigits m = v.magnitude;
  int trailingZeros = 0;
  while (m != 0 && m % 10 == 0) {
    m /= 10;
    ++trailingZeros;
  }
  return digitCount(v.magnitude) - trailingZeros;
}

std::string formatDecimal(const DecimalValue& v) {
  // Digits from the last: the scale's digits, the point, then at least one digit before it.
  char buf[48];
  std::size_t at = sizeof buf;
  DecimalDigits m = v.magnitude;
  for (int i = 0; i < v.scale; ++i) {
    buf[--at] = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  }
  if (v.scale > 0) buf[--at] = '.';
  // Runs at least once, so 5 at scale 3 prints "0.005"; 48 characters hold 38 digits, the point, a
  // leading zero and the sign.
  do {
    buf[--at] = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  } while (m != 0);
  if (v.negative) buf[--at] = '-';
  return std::string(buf + at, sizeof buf - at);
}

}  // namespace standin
