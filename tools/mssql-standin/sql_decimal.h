// Exact decimal values of up to 38 digits, for decimal and money values that a double cannot hold.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace standin {

__extension__ typedef unsigned __int128 DecimalDigits;

// The value is (negative ? -1 : 1) * magnitude / 10^scale.
struct DecimalValue {
  bool negative = false;
  DecimalDigits magnitude = 0;
  int scale = 0;
};

// Reads "-123.4500", "+.5", "12." and "1.5E3"; nullopt for anything else or more than 38 digits.
std::optional<DecimalValue> parseDecimal(std::string_view text);
DecimalValue decimalFromInteger(long long value);
// The double's value rounded to scale digits after the point; nullopt when it does not fit 38 digits.
std::optional<DecimalValue> decimalFromDouble(double value, int scale);
// Brings the value to scale digits after the point, rounding half away from zero; false when it no longer fits 38 digits.
bool rescale(DecimalValue& value, int scale);
// Digits before the point.
int integerDigits(const DecimalValue& value);
// Significant digits in all (leading zeros not counted).
int significantDigits(const DecimalValue& value);
// "-123.4500": as many digits after the point as the scale.
std::string formatDecimal(const DecimalValue& value);

// A double keeps 15 significant digits; beyond that the server keeps the value as exact text.
inline constexpr int kDigitsKeptByDouble = 15;

}  // namespace standin
