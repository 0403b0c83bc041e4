// FieldValue conversions.
#include "core/db/field_value.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "core/datetime_text.h"
#include "core/db/odbc_error.h"

namespace dorvik::db {
namespace {

// Converts one result-row value, held in a variant, into text, an integer, a boolean, a date-time
// or a double. Each full conversion visits the variant with lambdas merged into one callable by
// Overload; the others test single alternatives first and fall back on asInt. Floating-point text
// comes from shortestPlain, which takes the shortest round-tripping scientific digits from
// to_chars and rewrites them without an exponent. Both it and decimal text then swap the point for
// the regional separator, while text that does not parse in full throws DatabaseError.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// Independent of the locale: the driver always writes ".".
double parseDouble(const std::string& text) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be a number: "1.5x" stops at the x and throws, as does an empty string.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    throw DatabaseError("'" + text + "' is not a valid floating point value");
  }
  return v;
}

// Numbers come from the driver with ".", the user reads them with the regional separator.
std::string withRegionalSeparator(std::string number) {
  const char separator = platform::decimalSeparator();
  // Numbers from the driver carry at most one point, so this changes one character at most.
  for (char& c : number) {
    if (c == '.') c = separator;
  }
  return number;
}

// The shortest digits that read back as the same value, written out in plain
// notation: 1e20 as "100000000000000000000", 1e-06 as "0.000001", a real 1.1
// as "1.1". (to_chars' own fixed form would give the float nearest 1e20 all
// its exact digits, "100000002004087734272".)
template <class T>
std::string shortestPlain(T v) {
  char buffer[64];
  // Without a precision, scientific form gives the fewest digits that read back the same: 0.002
  // becomes "2e-03", 1e20 becomes "1e+20".
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
  if (r.ec != std::errc()) return std::to_string(v);
  const std::string_view text(buffer, static_cast<std::size_t>(r.ptr - buffer));
  const auto e = text.find('e');
  if (e == std::string_view::npos) return std::string(text);  // "inf", "nan": no server stores them
  // Sign and digits are collected apart and the point dropped: "-1.2345678e+03" gives "-" and
  // "12345678".
  std::string sign, digits;
  for (const char c : text.substr(0, e)) {
    if (c == '-') sign = "-";
    else if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars takes no leading plus, so the '+' is stepped over: "1e+20" gives 20, "2e-03" gives
  // -3.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  // The decimal point stands after the first 1 + exponent digits.
  const int point = 1 + exponent;
  const auto count = static_cast<int>(digits.size());
  std::string plain;
  // Worked cases: "2e-03" has point -2, so "0." + "00" + "2" is "0.002"; "1e+20" has point 21 past
  // one digit, so twenty zeros follow; "12345678" with point 4 splits to "1234.5678".
  if (point <= 0) plain = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  else if (point >= count) plain = digits + std::string(static_cast<std::size_t>(point - count), '0');
  else plain = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  return withRegionalSeparator(sign + plain);
}

}  // namespace

std::string FieldValue::asText() const {
  // Each alternative has its own lambda; dates go through datumcas, and decimal text keeps every
  // digit the server sent.
  return std::visit(Overload{
                        [](std::monostate) { return std::string(); },
                        [](std::int64_t v) { return std::to_string(v); },
                        [](double v) { return shortestPlain(v); },
                        [](float v) { return shortestPlain(v); },
                        [](bool v) { return std::string(v ? "True" : "False"); },
                        [](const DateTime& v) { return datumcas(v); },
                        [](const DecimalText& v) { return withRegionalSeparator(v.digits); },
                        [](const std::string& v) { return v; },
                    },
                    value_);
}

std::int64_t FieldValue::asInt() const {
  return std::visit(Overload{
                        [](std::monostate) -> std::int64_t { return 0; },
                        [](std::int64_t v) { return v; },
                        [](double v) { return static_cast<std::int64_t>(std::llround(v)); },
                        [](float v) { return static_cast<std::int64_t>(std::llround(v)); },
                        [](bool v) -> std::int64_t { return v ? 1 : 0; },
                        [](const DateTime&) -> std::int64_t { throw DatabaseError("A date-time is not an integer"); },
                        [](const DecimalText& v) { return static_cast<std::int64_t>(std::llround(parseDouble(v.digits))); },
                        [](const std::string& v) {
                          std::int64_t out = 0;
                          const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
                          // Only a full integer is accepted, so "42.0", " 42" or an empty string
                          // throw.
                          if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) {
                            throw DatabaseError("'" + v + "' is not a valid integer value");
                          }
                          return out;
                        },
                    },
                    value_);
}

bool FieldValue::asBool() const {
  // Bools first, then the four spellings, then asInt: "1" is true, NULL is false, "yes" throws.
  if (const bool* b = std::get_if<bool>(&value_)) return *b;
  if (const std::string* s = std::get_if<std::string>(&value_)) {
    if (*s == "True" || *s == "true") return true;
    if (*s == "False" || *s == "false") return false;
  }
  return asInt() != 0;
}

DateTime FieldValue::asDateTime() const {
  if (const DateTime* t = std::get_if<DateTime>(&value_)) return *t;
  // NULL gives a default DateTime; any other value, even text that looks like a date, throws.
  if (isNull()) return DateTime{};
  throw DatabaseError("'" + asText() + "' is not a valid date and time");
}

double FieldValue::asDouble() const {
  if (const double* d = std::get_if<double>(&value_)) return *d;
  if (const float* f = std::get_if<float>(&value_)) return *f;
  if (const DecimalText* d = std::get_if<DecimalText>(&value_)) return parseDouble(d->digits);
  if (const std::string* s = std::get_if<std::string>(&value_)) return parseDouble(*s);
  // int64, bool and NULL reach here through asInt; a DateTime throws there.
  return static_cast<double>(asInt());
}

}  // namespace dorvik::db
