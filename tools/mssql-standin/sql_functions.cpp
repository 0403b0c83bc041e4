// The mssql_* SQLite functions: '+' on text or numbers, assignment and CAST conversions, date parts, text helpers.
#include "sql_functions.h"

#include <sqlite3.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sql_datetime.h"
#include "sql_decimal.h"
#include "sql_guid.h"
#include "sql_type.h"
#include "text.h"

namespace standin {
namespace {

// Copies the value's text together with its byte count, so embedded NUL bytes survive. A NULL
// value gives an empty string. The text is fetched before the byte count is read, so the count
// refers to that UTF-8 text.
std::string textOf(sqlite3_value* v) {
  const auto* p = sqlite3_value_text(v);
  return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

// Puts the SQL Server error number in front of the message with encodeFunctionError, so whoever
// reads SQLite's error text can split it back apart with decodeFunctionError. For example, 8134
// becomes "#8134#Divide by zero error encountered.".
void fail(sqlite3_context* ctx, int number, const std::string& message) {
  const std::string m = encodeFunctionError(number, message);
  sqlite3_result_error(ctx, m.c_str(), static_cast<int>(m.size()));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns. This is needed because s
// is often a temporary that dies at the end of the calling statement.
void resultText(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Strips only space, tab, CR and LF from both ends. An all-blank input gives an empty string,
// which parseInteger and parseReal both read as zero.
std::string trimmed(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Accepts only a whole base-10 number after trimming. Trailing characters ("12x"), a missing
// number and values outside long long all give nullopt. For example, " 42 " gives 42, while "4.2"
// gives nullopt, so plusFn then tries parseReal.
std::optional<long long> parseInteger(const std::string& raw) {
  const std::string s = trimmed(raw);
  if (s.empty()) return 0;  // '' converts to 0 in SQL Server
  // strtoll sets errno only on failure, so errno is cleared first; otherwise a stale ERANGE from
  // earlier code would reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || end == s.c_str() || *end != '\0') return std::nullopt;
  return v;
}

// Works like parseInteger but uses strtod. Text that parses to infinity or NaN, including "inf"
// and overflowing values such as "1e999", is refused by the isfinite check.
std::optional<double> parseReal(const std::string& raw) {
  const std::string s = trimmed(raw);
  if (s.empty()) return 0.0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Prints at most 15 significant digits, matching kDigitsKeptByDouble, and drops trailing zeros.
// For example, 0.1+0.2 prints as "0.3". The 40-byte buffer fits any %.15g output.
std::string formatReal(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// A date-time argument: numbers are days, text is parsed (a datetimeoffset text gives its local time).
// Wide: the ranges and fractions of date, time and datetime2 rather than datetime's.
std::optional<double> daysOf(sqlite3_context* ctx, sqlite3_value* v, bool wide = false) {
  // Integers and floats are already day counts and pass through unchanged. Callers test for NULL
  // before calling.
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return sqlite3_value_double(v);
    case SQLITE_TEXT: {
      const std::string text = textOf(v);
      auto d = wide ? parseDateTime2(text) : parseDateTime(text);
      if (!d) {
        if (auto offset = parseDateTimeOffset(text)) d = offset->localDays;
      }
      // When nullopt is returned, the error is already set on ctx, so each caller just returns
      // without setting a result of its own.
      if (!d) fail(ctx, 241, "Conversion failed when converting date and/or time from character string.");
      return d;
    }
    default:
      fail(ctx, 529, "Explicit conversion from data type varbinary to datetime is not allowed.");
      return std::nullopt;
  }
}

// A decimal or money result: whole numbers as integers, up to 15 digits as doubles, longer values as exact text.
void resultDecimal(sqlite3_context* ctx, const DecimalValue& d) {
  // A scale-0 value that fits int64 leaves as an SQLite integer, for example 12345. A scale-0
  // value too large for int64 has at least 19 digits, so it goes out as text below.
  if (d.scale == 0 && d.magnitude <= static_cast<DecimalDigits>(INT64_MAX)) {
    const auto m = static_cast<long long>(d.magnitude);
    return sqlite3_result_int64(ctx, d.negative ? -m : m);
  }
  const std::string text = formatDecimal(d);
  // Values with more than 15 significant digits go out as text so no digit is lost, for example
  // 12345678901234567.89. Shorter ones, such as magnitude 150 at scale 2, are formatted as "1.50"
  // and parsed back to the double 1.5.
  if (significantDigits(d) > kDigitsKeptByDouble) return resultText(ctx, text);
  sqlite3_result_double(ctx, std::strtod(text.c_str(), nullptr));
}

// Declarations are few (one per column type), so each thread keeps the parsed forms.
const SqlType& cachedType(sqlite3_value* declArg) {
  // Being thread_local, the map needs no lock. Entries are never removed. The returned reference
  // stays valid after later insertions, because rehashing an unordered_map does not move its
  // elements.
  thread_local std::unordered_map<std::string, SqlType> parsed;
  const std::string decl = textOf(declArg);
  auto it = parsed.find(decl);
  if (it == parsed.end()) it = parsed.emplace(decl, SqlType::fromDeclaration(decl)).first;
  return it->second;
}

// The type a message names for a value: a text is nvarchar unless the translator said varchar (a non-N literal or column).
std::string sourceTypeName(int argc, sqlite3_value** argv) {
  // Any non-text value is named "numeric". The fourth argument exists only when mssql_coerce is
  // called with four arguments.
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) return "numeric";
  return argc >= 4 ? textOf(argv[3]) : std::string("nvarchar");
}

// mssql_coerce(value, declaration, assign[, source type]): converts a value to a column's type.
// On assignment a text longer than the column is an error; in CAST it is cut.
void coerceFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  sqlite3_value* v = argv[0];
  const int vt = sqlite3_value_type(v);
  // NULL stays NULL for every target type, before the declaration is even looked up.
  if (vt == SQLITE_NULL) return sqlite3_result_null(ctx);
  const SqlType& t = cachedType(argv[1]);
  // Only the binary and string cases read this flag: it chooses between an error and cutting the
  // value.
  const bool assign = sqlite3_value_int(argv[2]) != 0;
  const std::string name = t.displayName();
  switch (t.base) {
    case SqlType::Base::TinyInt:
    case SqlType::Base::SmallInt:
    case SqlType::Base::Int:
    case SqlType::Base::BigInt: {
      long long x = 0;
      if (vt == SQLITE_INTEGER) {
        x = sqlite3_value_int64(v);
      } else if (vt == SQLITE_FLOAT) {
        // A float is truncated toward zero, so -2.7 becomes -2.
        const double d = std::trunc(sqlite3_value_double(v));
        // The bound 9.2e18 lies just inside the long long range, so the cast that follows is
        // defined. Written as a negated test, it also rejects NaN, because every comparison with
        // NaN is false.
        if (!(d >= -9.2e18 && d <= 9.2e18)) return fail(ctx, 8115, "Arithmetic overflow error converting expression to data type " + name + ".");
        x = static_cast<long long>(d);
      } else {
        const std::string s = textOf(v);
        auto p = parseInteger(s);
        if (!p) return fail(ctx, 245, "Conversion failed when converting the " + sourceTypeName(argc, argv) + " value '" + s + "' to data type " + name + ".");
        x = *p;
      }
      // Each type then narrows the range, and bigint keeps the full int64 range. For example, 300
      // converted to tinyint fails with 8115.
      long long lo = INT64_MIN, hi = INT64_MAX;
      if (t.base == SqlType::Base::TinyInt) lo = 0, hi = 255;
      if (t.base == SqlType::Base::SmallInt) lo = -32768, hi = 32767;
      if (t.base == SqlType::Base::Int) lo = INT32_MIN, hi = INT32_MAX;
      if (x < lo || x > hi) return fail(ctx, 8115, "Arithmetic overflow error converting expression to data type " + name + ".");
      return sqlite3_result_int64(ctx, x);
    }
    case SqlType::Base::Bit: {
      if (vt == SQLITE_TEXT) {
        // 'true' and 'false' match in any letter case and with surrounding whitespace. Other text
        // must be a number, and any nonzero value is 1: '0.0' gives 0 and '2' gives 1. Blank text
        // gives 0. The error message quotes the text untrimmed.
        const std::string s = lowerText(trimmed(textOf(v)));
        if (s == "true") return sqlite3_result_int(ctx, 1);
        if (s == "false") return sqlite3_result_int(ctx, 0);
        auto p = parseReal(s);
        if (!p) return fail(ctx, 245, "Conversion failed when converting the " + sourceTypeName(argc, argv) + " value '" + textOf(v) + "' to data type bit.");
        return sqlite3_result_int(ctx, *p != 0 ? 1 : 0);
      }
      // Non-text values are read as a double, and any nonzero value becomes 1.
      return sqlite3_result_int(ctx, sqlite3_value_double(v) != 0 ? 1 : 0);
    }
    case SqlType::Base::Float:
    case SqlType::Base::Real: {
      double d = 0;
      if (vt == SQLITE_TEXT) {
        auto p = parseReal(textOf(v));
        if (!p) return fail(ctx, 8114, "Error converting data type " + sourceTypeName(argc, argv) + " to float.");
        d = *p;
      } else {
        d = sqlite3_value_double(v);
      }
      // Passing through float keeps only single precision, so 0.1 becomes about 0.100000001490116.
      if (t.base == SqlType::Base::Real) d = static_cast<double>(static_cast<float>(d));
      return sqlite3_result_double(ctx, d);
    }
    case SqlType::Base::Decimal:
    case SqlType::Base::Money:
    case SqlType::Base::SmallMoney: {
      // Exact to 38 digits: values beyond a double's 15 digits stay exact text.
      const bool money = t.isMoney();
      // Money types always keep exactly 4 digits after the point, whatever the declaration says.
      const int scale = money ? 4 : t.scale;
      std::optional<DecimalValue> d;
      if (vt == SQLITE_TEXT) {
        d = parseDecimal(textOf(v));
        // parseDecimal refuses all-blank text, and such text is then taken as zero, as '' is in
        // the other numeric conversions.
        if (!d && trimmed(textOf(v)).empty()) d = DecimalValue{};
        if (!d) {
          if (money) return fail(ctx, 235, "Cannot convert a char value to money. The char value has incorrect syntax.");
          return fail(ctx, 8114, "Error converting data type " + sourceTypeName(argc, argv) + " to numeric.");
        }
      } else if (vt == SQLITE_INTEGER) {
        d = decimalFromInteger(sqlite3_value_int64(v));
      } else if (vt == SQLITE_FLOAT) {
        // A double is rounded straight to the target scale. nullopt means it needs more than 38
        // digits, which is reported below as overflow.
        d = decimalFromDouble(sqlite3_value_double(v), scale);
      } else {
        return fail(ctx, 529, "Explicit conversion from data type varbinary to " + name + " is not allowed.");
      }
      // Number literals reach SQLite as doubles; T-SQL calls them numeric.
      const char* source = vt == SQLITE_INTEGER ? "int" : "numeric";
      // rescale rounds half away from zero. For example, text '2.345' brought to scale 2 becomes
      // 2.35, and '-2.345' becomes -2.35.
      if (!d || !rescale(*d, scale)) {
        return fail(ctx, 8115, money ? "Arithmetic overflow error converting expression to data type " + name + "."
                                     : std::string("Arithmetic overflow error converting ") + source + " to data type numeric.");
      }
      if (money) {
        // The range is that of the scaled integer: 64 bits for money, 32 for smallmoney.
        const DecimalDigits limit = t.base == SqlType::Base::Money ? DecimalDigits{1} << 63 : DecimalDigits{1} << 31;
        if (d->magnitude > limit || (d->magnitude == limit && !d->negative))
          return fail(ctx, 8115, "Arithmetic overflow error converting expression to data type " + name + ".");
      } else if (integerDigits(*d) > t.precision - t.scale) {
        return fail(ctx, 8115, std::string("Arithmetic overflow error converting ") + source + " to data type numeric.");
      }
      // Money has scale 4 at this point. A value of up to 15 significant digits becomes a double
      // parsed from its formatted text, so 12.5 is formatted as "12.5000" and returned as 12.5.
      if (money && significantDigits(*d) <= kDigitsKeptByDouble) {
        return sqlite3_result_double(ctx, std::strtod(formatDecimal(*d).c_str(), nullptr));
      }
      return resultDecimal(ctx, *d);
    }
    case SqlType::Base::DateTime:
    case SqlType::Base::Date: {
      // The date type parses with the wider date rules, and datetime with the narrower ones.
      auto d = daysOf(ctx, v, t.base == SqlType::Base::Date);
      if (!d) return;
      // floor rather than truncation keeps negative fractions on the earlier day, so -0.25 becomes
      // day -1.
      if (t.base == SqlType::Base::Date) return sqlite3_result_int64(ctx, static_cast<long long>(std::floor(*d)));
      std::int32_t days = 0;
      std::uint32_t ticks = 0;
      // The value goes through toDaysAndTicks and back, so the result holds only what that pair
      // can represent.
      toDaysAndTicks(*d, days, ticks);
      return sqlite3_result_double(ctx, fromDaysAndTicks(days, ticks));
    }
    case SqlType::Base::Time:
    case SqlType::Base::DateTime2: {
      auto d = daysOf(ctx, v, true);
      if (!d) return;
      std::int64_t day = 0;
      std::uint64_t units = 0;
      // perDay is 86400 times 10^scale units. At scale 3 that is 86,400,000, so units divided by
      // perDay is the fraction of the day. time keeps only that fraction, and datetime2 adds the
      // day number back.
      toDayAndUnits(*d, t.scale, day, units);
      double perDay = 86400;
      for (int i = 0; i < t.scale; ++i) perDay *= 10;
      const double timeOfDay = static_cast<double>(units) / perDay;
      return sqlite3_result_double(ctx, t.base == SqlType::Base::Time ? timeOfDay : static_cast<double>(day) + timeOfDay);
    }
    case SqlType::Base::DateTimeOffset: {
      DateTimeOffset value;
      if (vt == SQLITE_TEXT) {
        auto exact = parseExactDateTime(textOf(v));
        if (!exact) return fail(ctx, 241, "Conversion failed when converting date and/or time from character string.");
        // Rounded to the scale in whole units: the seventh digit survives.
        std::int64_t tenths = 1;
        // tenths is 10^(7-scale), and units are rounded half up to a multiple of it. At scale 3,
        // 1234567 becomes 1230000; at scale 7, tenths is 1 and nothing changes.
        for (int i = t.scale; i < 7; ++i) tenths *= 10;
        const int offset = exact->offsetMinutes;
        exact->units = (exact->units + tenths / 2) / tenths * tenths;
        // The offset saved before rounding is put back on the result of shiftedExact, so the text
        // keeps the offset it was given.
        ExactDateTime rounded = shiftedExact(*exact, 0);
        rounded.offsetMinutes = offset;
        return resultText(ctx, formatExactDateTimeOffset(rounded, t.scale));
      } else {
        // A number is taken as local days. The other fields of value keep their defaults.
        auto d = daysOf(ctx, v, true);
        if (!d) return;
        value.localDays = *d;
      }
      return resultText(ctx, formatDateTimeOffset(value, t.scale));
    }
    case SqlType::Base::Binary:
    case SqlType::Base::VarBinary: {
      std::string bytes;
      // Text is taken as its raw UTF-8 bytes.
      if (vt == SQLITE_BLOB || vt == SQLITE_TEXT) {
        bytes.assign(static_cast<const char*>(sqlite3_value_blob(v)), static_cast<std::size_t>(sqlite3_value_bytes(v)));
      } else if (vt == SQLITE_INTEGER) {
        // As SQL Server: an int is its four bytes, most significant first; a bigint its eight.
        const long long x = sqlite3_value_int64(v);
        // A value in the 32-bit range takes 4 bytes and any other takes 8. For example, 258
        // becomes 00 00 01 02.
        const int n = x >= INT32_MIN && x <= INT32_MAX ? 4 : 8;
        for (int i = n - 1; i >= 0; --i) bytes += static_cast<char>((static_cast<unsigned long long>(x) >> (8 * i)) & 0xFF);
      } else {
        return fail(ctx, 529, "Explicit conversion from data type float to " + name + " is not allowed.");
      }
      // A negative length skips the length check.
      if (t.length >= 0 && bytes.size() > static_cast<std::size_t>(t.length)) {
        if (assign) return fail(ctx, 8152, "String or binary data would be truncated.");
        bytes.resize(static_cast<std::size_t>(t.length));
      }
      // binary(n) is padded with zero bytes to exactly n bytes; varbinary keeps the length it has.
      if (t.base == SqlType::Base::Binary && t.length > 0) bytes.resize(static_cast<std::size_t>(t.length), '\0');
      return sqlite3_result_blob(ctx, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    case SqlType::Base::UniqueIdentifier: {
      // Only a 16-byte blob is read as a GUID's bytes. Any other blob falls through to the error
      // below.
      if (vt == SQLITE_BLOB && sqlite3_value_bytes(v) == 16) {
        return resultText(ctx, guidFromBytes(std::string_view(static_cast<const char*>(sqlite3_value_blob(v)), 16)));
      }
      // The message names int whatever the value's actual type is.
      if (vt != SQLITE_TEXT) return fail(ctx, 529, "Explicit conversion from data type int to uniqueidentifier is not allowed.");
      auto g = normaliseGuid(textOf(v));
      if (!g) return fail(ctx, 8169, "Conversion failed when converting from a character string to uniqueidentifier.");
      return resultText(ctx, *g);
    }
    case SqlType::Base::NVarChar:
    case SqlType::Base::NChar:
    case SqlType::Base::VarChar:
    case SqlType::Base::Char: {
      // Floats are formatted with 15 digits; all other types are read as their text.
      std::string s = vt == SQLITE_FLOAT ? formatReal(sqlite3_value_double(v)) : textOf(v);
      // Length is counted in UTF-16 units, so a character outside the Basic Multilingual Plane
      // counts 2. In CAST, utf16Prefix cuts the text to the declared length.
      if (t.length >= 0 && utf16Length(s) > static_cast<std::size_t>(t.length)) {
        if (assign) return fail(ctx, 8152, "String or binary data would be truncated.");
        s = utf16Prefix(s, static_cast<std::size_t>(t.length));
      }
      return resultText(ctx, s);
    }
    case SqlType::Base::Unknown: break;
  }
  // Every case above returns, so only Unknown reaches this point.
  fail(ctx, 2715, "Cannot find data type.");
}

// mssql_plus(a, b): text + text joins, anything else adds, converting text to a number.
void plusFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int at = sqlite3_value_type(argv[0]), bt = sqlite3_value_type(argv[1]);
  if (at == SQLITE_NULL || bt == SQLITE_NULL) return sqlite3_result_null(ctx);
  // Text plus text is always joined, even when both texts look like numbers.
  if (at == SQLITE_TEXT && bt == SQLITE_TEXT) return resultText(ctx, textOf(argv[0]) + textOf(argv[1]));
  // Sorts an operand into integer or double, trying integer first. Text goes through parseInteger,
  // then parseReal, so '' counts as 0 and '' + 5 gives 5.
  auto number = [&](sqlite3_value* v, bool& isInt, long long& i, double& d) -> bool {
    if (sqlite3_value_type(v) == SQLITE_INTEGER) {
      isInt = true;
      i = sqlite3_value_int64(v);
      d = static_cast<double>(i);
      return true;
    }
    if (sqlite3_value_type(v) == SQLITE_FLOAT) {
      isInt = false;
      d = sqlite3_value_double(v);
      return true;
    }
    const std::string s = textOf(v);
    if (auto p = parseInteger(s)) {
      isInt = true;
      i = *p;
      d = static_cast<double>(i);
      return true;
    }
    if (auto p = parseReal(s)) {
      isInt = false;
      d = *p;
      return true;
    }
    // The message always names nvarchar and int.
    fail(ctx, 245, "Conversion failed when converting the nvarchar value '" + s + "' to data type int.");
    return false;
  };
  bool ai = false, bi = false;
  long long x = 0, y = 0;
  double dx = 0, dy = 0;
  if (!number(argv[0], ai, x, dx) || !number(argv[1], bi, y, dy)) return;
  // Two integers are added exactly, with an overflow check, so 9223372036854775807 + 1 fails with
  // 8115. Any other mix is added as doubles, so '1.5' + 2 gives 3.5.
  if (ai && bi) {
    long long r = 0;
    if (__builtin_add_overflow(x, y, &r)) return fail(ctx, 8115, "Arithmetic overflow error converting expression to data type bigint.");
    return sqlite3_result_int64(ctx, r);
  }
  sqlite3_result_double(ctx, dx + dy);
}

// mssql_utcdays(value): a datetimeoffset text as the UTC instant in days; a
// datetime (days) is taken as UTC (offset +00:00), as SQL Server converts it.
void utcDaysFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_value* v = argv[0];
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return sqlite3_result_null(ctx);
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return sqlite3_result_double(ctx, sqlite3_value_double(v));
    default: break;
  }
  const std::string text = trimmed(textOf(v));
  // UTC is the local time minus the offset. For example, 10:00 at +02:00 subtracts 120/1440 of a
  // day and gives 08:00.
  if (auto o = parseDateTimeOffset(text)) return sqlite3_result_double(ctx, o->localDays - o->offsetMinutes / 1440.0);
  // Text without an offset is taken as already UTC.
  if (auto d = parseDateTime2(text)) return sqlite3_result_double(ctx, *d);
  fail(ctx, 241, "Conversion failed when converting date and/or time from character string.");
}

// The clock reading is rounded through days and ticks, as a datetime is.
void getdateFn(sqlite3_context* ctx, int, sqlite3_value**) {
  std::int32_t days = 0;
  std::uint32_t ticks = 0;
  toDaysAndTicks(ServerClock::now(), days, ticks);
  sqlite3_result_double(ctx, fromDaysAndTicks(days, ticks));
}

int weekday(std::int64_t days) {  // 1 = Sunday, as with SET DATEFIRST 7
  // The extra +7 below keeps days before day zero in range, since % can be negative here. For
  // example, days -2 gives (-1+7)%7+1 = 7, which is Saturday.
  const std::int64_t w = (days + 1) % 7;  // 1900-01-01 was a Monday
  return static_cast<int>((w + 7) % 7) + 1;
}

// Expects the full part names that normaliseDatepart produces. Abbreviations such as "yy" are not
// matched here.
std::optional<long long> datepartOf(const std::string& part, double value) {
  const CivilTime t = toCivil(value);
  const std::int64_t days = daysFromCivil(t.year, t.month, t.day);
  if (part == "year") return t.year;
  if (part == "quarter") return (t.month - 1) / 3 + 1;
  if (part == "month") return t.month;
  if (part == "dayofyear") return days - daysFromCivil(t.year, 1, 1) + 1;
  if (part == "day") return t.day;
  if (part == "week") {
    const std::int64_t jan1 = daysFromCivil(t.year, 1, 1);
    // Weeks start on Sunday, and week 1 holds January 1. If January 1 is a Saturday (weekday 7),
    // January 2 gives (1+7-1)/7+1 = 2.
    return (days - jan1 + weekday(jan1) - 1) / 7 + 1;
  }
  if (part == "weekday") return weekday(days);
  if (part == "hour") return t.hour;
  if (part == "minute") return t.minute;
  if (part == "second") return t.second;
  if (part == "millisecond") return t.millisecond;
  return std::nullopt;
}

void datepartFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // Only a NULL date gives NULL; the part name is not checked for NULL.
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  auto d = daysOf(ctx, argv[1]);
  if (!d) return;
  auto r = datepartOf(textOf(argv[0]), *d);
  if (!r) return fail(ctx, 155, "'" + textOf(argv[0]) + "' is not a recognized datepart option.");
  sqlite3_result_int64(ctx, *r);
}

void dateaddFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::string part = textOf(argv[0]);
  const long long n = sqlite3_value_int64(argv[1]);
  auto d = daysOf(ctx, argv[2]);
  if (!d) return;
  double r = *d;
  if (part == "year" || part == "quarter" || part == "month") {
    CivilTime t = toCivil(*d);
    // Works on a month count, year*12 + month - 1, which is then split back into year and month.
    // For example, 2024-01-31 plus 1 month gives February 2024, and the day is then clamped to 29.
    long long months = t.year * 12LL + (t.month - 1) + n * (part == "year" ? 12 : part == "quarter" ? 3 : 1);
    t.year = static_cast<int>(months / 12);
    t.month = static_cast<int>(months % 12) + 1;
    // The last day of the month is the gap between the first days of this month and the next;
    // December takes January of the following year.
    const int last = static_cast<int>(daysFromCivil(t.month == 12 ? t.year + 1 : t.year, t.month == 12 ? 1 : t.month + 1, 1) -
                                      daysFromCivil(t.year, t.month, 1));
    if (t.day > last) t.day = last;
    r = toDays(t);
  } else if (part == "day" || part == "dayofyear" || part == "weekday") {
    // dayofyear and weekday both add whole days, like day.
    r += static_cast<double>(n);
  } else if (part == "week") {
    r += 7.0 * static_cast<double>(n);
  } else if (part == "hour") {
    r += static_cast<double>(n) / 24.0;
  } else if (part == "minute") {
    r += static_cast<double>(n) / 1440.0;
  } else if (part == "second") {
    r += static_cast<double>(n) / 86400.0;
  } else if (part == "millisecond") {
    r += static_cast<double>(n) / 86400000.0;
  } else {
    return fail(ctx, 155, "'" + part + "' is not a recognized dateadd option.");
  }
  // The result is rounded through days and ticks, so mssql_dateadd always returns a
  // datetime-precision value.
  std::int32_t days = 0;
  std::uint32_t ticks = 0;
  toDaysAndTicks(r, days, ticks);
  sqlite3_result_double(ctx, fromDaysAndTicks(days, ticks));
}

void datediffFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::string part = textOf(argv[0]);
  auto a = daysOf(ctx, argv[1]);
  if (!a) return;
  auto b = daysOf(ctx, argv[2]);
  if (!b) return;
  const CivilTime ta = toCivil(*a), tb = toCivil(*b);
  const long long da = daysFromCivil(ta.year, ta.month, ta.day), db = daysFromCivil(tb.year, tb.month, tb.day);
  long long r = 0;
  // Counts boundaries crossed, not time elapsed. year uses only the year fields, so 2023-12-31 to
  // 2024-01-01 gives 1. For week, each date moves back to its Sunday before the difference is
  // divided by 7. millisecond rounds the raw difference in days.
  if (part == "year") r = tb.year - ta.year;
  else if (part == "quarter") r = (tb.year * 4LL + (tb.month - 1) / 3) - (ta.year * 4LL + (ta.month - 1) / 3);
  else if (part == "month") r = (tb.year * 12LL + tb.month) - (ta.year * 12LL + ta.month);
  else if (part == "day" || part == "dayofyear") r = db - da;
  else if (part == "week") r = (db - weekday(db) + 1 - (da - weekday(da) + 1)) / 7;
  else if (part == "hour") r = (db * 24 + tb.hour) - (da * 24 + ta.hour);
  else if (part == "minute") r = (db * 1440 + tb.hour * 60 + tb.minute) - (da * 1440 + ta.hour * 60 + ta.minute);
  else if (part == "second") r = (db * 86400 + tb.hour * 3600 + tb.minute * 60 + tb.second) - (da * 86400 + ta.hour * 3600 + ta.minute * 60 + ta.second);
  else if (part == "millisecond") r = std::llround((*b - *a) * 86400000.0);
  else return fail(ctx, 155, "'" + part + "' is not a recognized datediff option.");
  sqlite3_result_int64(ctx, r);
}

std::string argText(sqlite3_value* v) {
  // Floats get the 15-digit form of formatReal; every other type is read as its text.
  return sqlite3_value_type(v) == SQLITE_FLOAT ? formatReal(sqlite3_value_double(v)) : textOf(v);
}

void lenFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // Only trailing ' ' characters are dropped, and the rest is counted in UTF-16 units, so 'ab  '
  // gives 2.
  std::string s = argText(argv[0]);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  sqlite3_result_int64(ctx, static_cast<long long>(utf16Length(s)));
}

void caseFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // A non-null user data pointer selects upper case; the value it points to is never read.
  const bool upper = sqlite3_user_data(ctx) != nullptr;
  resultText(ctx, upper ? upperText(argText(argv[0])) : lowerText(argText(argv[0])));
}

// Characters as UTF-8 pieces, so positions count characters as T-SQL does.
std::vector<std::string> characters(const std::string& s) {
  // The lead byte gives the length: 4 from 0xF0, 3 from 0xE0, 2 from 0xC0, otherwise 1. A
  // truncated final sequence is cut to the bytes left, so reading never passes the end.
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = 1;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0xF0) n = 4;
    else if (b >= 0xE0) n = 3;
    else if (b >= 0xC0) n = 2;
    n = std::min(n, s.size() - i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

void leftRightFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const bool right = sqlite3_user_data(ctx) != nullptr;
  const long long n = sqlite3_value_int64(argv[1]);
  // A negative length is an error, while zero gives an empty string.
  if (n < 0) return fail(ctx, 536, std::string("Invalid length parameter passed to the ") + (right ? "RIGHT" : "LEFT") + " function.");
  const auto chars = characters(argText(argv[0]));
  // The count is clamped to the characters available, so RIGHT('abc', 5) gives 'abc'.
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), chars.size());
  std::string out;
  // RIGHT starts take characters before the end, and LEFT starts at 0.
  for (std::size_t i = right ? chars.size() - take : 0, k = 0; k < take; ++i, ++k) out += chars[i];
  resultText(ctx, out);
}

void charindexFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // Both texts are lowered, so matching ignores letter case, and positions count characters.
  // CHARINDEX('B','abc') gives 2.
  const auto needle = characters(lowerText(argText(argv[0])));
  const auto hay = characters(lowerText(argText(argv[1])));
  long long start = argc > 2 ? sqlite3_value_int64(argv[2]) : 1;
  // A start below 1 counts as 1. A start past the end never enters the loop, so the result is 0.
  if (start < 1) start = 1;
  if (needle.empty()) return sqlite3_result_int(ctx, 0);
  for (std::size_t i = static_cast<std::size_t>(start - 1); i + needle.size() <= hay.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < needle.size() && match; ++k) match = hay[i + k] == needle[k];
    if (match) return sqlite3_result_int64(ctx, static_cast<long long>(i + 1));
  }
  sqlite3_result_int(ctx, 0);
}

void concatFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::string out;
  for (int i = 0; i < argc; ++i) {
    // NULL arguments are skipped, so all-NULL arguments give empty text rather than NULL.
    if (sqlite3_value_type(argv[i]) != SQLITE_NULL) out += argText(argv[i]);
  }
  resultText(ctx, out);
}

// mssql_div / mssql_mod: '/' and '%' with SQL Server's error on a zero divisor.
void divideFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int at = sqlite3_value_type(argv[0]), bt = sqlite3_value_type(argv[1]);
  if (at == SQLITE_NULL || bt == SQLITE_NULL) return sqlite3_result_null(ctx);
  const bool modulo = sqlite3_user_data(ctx) != nullptr;
  // The zero test reads the divisor as a double, so 0, 0.0 and the text '0' all raise 8134.
  if (sqlite3_value_double(argv[1]) == 0.0) return fail(ctx, 8134, "Divide by zero error encountered.");
  // Integer division is used when both operands look like integers, including integer-looking
  // text.
  if (sqlite3_value_numeric_type(argv[0]) == SQLITE_INTEGER && sqlite3_value_numeric_type(argv[1]) == SQLITE_INTEGER) {
    const long long a = sqlite3_value_int64(argv[0]), b = sqlite3_value_int64(argv[1]);
    // Division by -1 does not use / and %, because INT64_MIN / -1 overflows. The remainder by -1
    // is always 0.
    if (b == -1) return sqlite3_result_int64(ctx, modulo ? 0 : -a);
    // C++ truncates toward zero and the remainder takes the dividend's sign, so -7/2 gives -3 and
    // -7%2 gives -1.
    return sqlite3_result_int64(ctx, modulo ? a % b : a / b);
  }
  const double a = sqlite3_value_double(argv[0]), b = sqlite3_value_double(argv[1]);
  // Anything else is divided as doubles; for %, fmod keeps the dividend's sign.
  sqlite3_result_double(ctx, modulo ? std::fmod(a, b) : a / b);
}

// mssql_datetext(days, kind, scale): the ISO text CONVERT gives a date-time; kind 0 datetime,
// 1 date, 2 time, 3 datetime2, with scale digits of fractional seconds for the last two.
void datetextFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const int kind = sqlite3_value_int(argv[1]);
  // Without a third argument the scale is 7. Only kind 0 (datetime) parses text with the narrow
  // rules.
  const int scale = argc > 2 ? sqlite3_value_int(argv[2]) : 7;
  auto d = daysOf(ctx, argv[0], kind != 0);
  if (!d) return;
  switch (kind) {
    case 1: return resultText(ctx, formatDate(*d));
    case 2: return resultText(ctx, formatDateTime2(*d, scale, false, true));
    case 3: return resultText(ctx, formatDateTime2(*d, scale, true, true));
    default: return resultText(ctx, formatDateTime(*d));
  }
}

// mssql_replace(text, find, with): finds without regard to letter case, as the collation compares.
void replaceFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  for (int i = 0; i < 3; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  }
  const auto text = characters(argText(argv[0]));
  const auto folded = characters(lowerText(argText(argv[0])));
  const auto find = characters(lowerText(argText(argv[1])));
  const std::string with = argText(argv[2]);
  // An empty search text, or lowering that changes the character count, returns the input
  // unchanged, because folded positions would no longer line up with the original.
  if (find.empty() || folded.size() != text.size()) return resultText(ctx, argText(argv[0]));
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // The match is tested on the lowered text, but unmatched characters are copied from the
    // original, so REPLACE('aBc','b','x') gives 'axc'.
    bool match = i + find.size() <= text.size();
    for (std::size_t k = 0; match && k < find.size(); ++k) match = folded[i + k] == find[k];
    if (match) {
      out += with;
      i += find.size();
    } else {
      out += text[i++];
    }
  }
  resultText(ctx, out);
}

// T-SQL LIKE: % and _ wildcards, [abc], [a-z] and [^...] classes, an optional
// escape character; letters compare without regard to case, as the collation does.
bool likeMatch(const std::vector<std::string>& p, std::size_t pi, const std::vector<std::string>& v, std::size_t vi, const std::string& escape) {
  while (pi < p.size()) {
    const std::string& c = p[pi];
    // The escape makes the next pattern character match literally. An escape at the very end of
    // the pattern is an ordinary character.
    if (!escape.empty() && c == escape && pi + 1 < p.size()) {
      if (vi >= v.size() || v[vi] != p[pi + 1]) return false;
      pi += 2;
      ++vi;
      continue;
    }
    // Runs of % collapse into one, and a trailing % matches the rest. Otherwise each split point
    // is tried recursively, up to the end of the value, so % can also match nothing.
    if (c == "%") {
      while (pi < p.size() && p[pi] == "%") ++pi;
      if (pi == p.size()) return true;
      for (std::size_t k = vi; k <= v.size(); ++k) {
        if (likeMatch(p, pi, v, k, escape)) return true;
      }
      return false;
    }
    if (vi >= v.size()) return false;
    if (c == "_") {
      ++pi;
      ++vi;
      continue;
    }
    // If no ']' follows, the '[' falls through and is compared as a literal character.
    if (c == "[") {
      std::size_t close = pi + 1;
      while (close < p.size() && p[close] != "]") ++close;
      if (close < p.size()) {
        std::size_t k = pi + 1;
        const bool negate = k < close && p[k] == "^";
        if (negate) ++k;
        bool found = false;
        for (; k < close; ++k) {
          // A range compares UTF-8 pieces as strings, byte by byte, so [a-c] matches 'b'.
          if (k + 2 < close && p[k + 1] == "-") {
            if (p[k] <= v[vi] && v[vi] <= p[k + 2]) found = true;
            k += 2;
          } else if (p[k] == v[vi]) {
            found = true;
          }
        }
        if (found == negate) return false;
        pi = close + 1;
        ++vi;
        continue;
      }
    }
    if (c != v[vi]) return false;
    ++pi;
    ++vi;
  }
  // The match succeeds only when the whole value has been used up.
  return vi == v.size();
}

// like(pattern, value[, escape]): SQLite calls this for "value LIKE pattern".
void likeFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // The escape is lowered to agree with the lowered pattern, and it must be exactly one character.
  const std::string escape = argc > 2 ? lowerText(argText(argv[2])) : std::string();
  if (argc > 2 && characters(escape).size() != 1) return fail(ctx, 506, "The invalid escape character \"" + escape + "\" was specified in a LIKE predicate.");
  // SQLite passes the pattern first and the value second.
  const auto pattern = characters(lowerText(argText(argv[0])));
  const auto value = characters(lowerText(argText(argv[1])));
  sqlite3_result_int(ctx, likeMatch(pattern, 0, value, 0, escape) ? 1 : 0);
}

// Compares the two byte ranges with collationCompare and returns its sign.
int collate(void*, int an, const void* a, int bn, const void* b) {
  return collationCompare(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(an)),
                          std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(bn)));
}

}  // namespace

std::string encodeFunctionError(int number, const std::string& message) {
  // The result has the form "#number#message".
  return "#" + std::to_string(number) + "#" + message;
}

std::optional<EncodedError> decodeFunctionError(const std::string& m) {
  // Text not in the "#number#message" form gives nullopt. atoi reads the number, and the message
  // is everything after the second '#', so it may itself contain '#'. For example,
  // "#245#Conversion failed" gives {245, "Conversion failed"}.
  if (m.size() < 3 || m[0] != '#') return std::nullopt;
  const auto hash = m.find('#', 1);
  if (hash == std::string::npos) return std::nullopt;
  return EncodedError{std::atoi(m.substr(1, hash - 1).c_str()), m.substr(hash + 1)};
}

std::optional<std::string> normaliseDatepart(const std::string& raw) {
  // Matches in any letter case and maps aliases to the full names the date functions expect:
  // "YYYY" gives "year" and "n" gives "minute". Unknown parts give nullopt.
  const std::string n = lowerText(raw);
  static const std::pair<const char*, const char*> kParts[] = {
      {"year", "year"},     {"yy", "year"},         {"yyyy", "year"},      {"quarter", "quarter"}, {"qq", "quarter"},
      {"q", "quarter"},     {"month", "month"},     {"mm", "month"},       {"m", "month"},         {"dayofyear", "dayofyear"},
      {"dy", "dayofyear"},  {"y", "dayofyear"},     {"day", "day"},        {"dd", "day"},          {"d", "day"},
      {"week", "week"},     {"wk", "week"},         {"ww", "week"},        {"weekday", "weekday"}, {"dw", "weekday"},
      {"hour", "hour"},     {"hh", "hour"},         {"minute", "minute"},  {"mi", "minute"},       {"n", "minute"},
      {"second", "second"}, {"ss", "second"},       {"s", "second"},       {"millisecond", "millisecond"},
      {"ms", "millisecond"}};
  for (const auto& [alias, canonical] : kParts) {
    if (n == alias) return std::string(canonical);
  }
  return std::nullopt;
}

void registerSqlFunctions(sqlite3* db) {
  const int utf8 = SQLITE_UTF8;
  // SQLITE_DETERMINISTIC lets SQLite reuse a result for equal arguments. mssql_getdate gets only
  // utf8, so each call reads the clock again.
  const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  // Static, so its address stays valid as long as the connection uses it. The functions test only
  // whether the pointer is non-null.
  static int upperTag = 1;
  // Registers the MSSQL collation, which compares text through collate.
  sqlite3_create_collation(db, "MSSQL", SQLITE_UTF8, nullptr, collate);
  sqlite3_create_function(db, "mssql_coerce", 3, pure, nullptr, coerceFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_coerce", 4, pure, nullptr, coerceFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_utcdays", 1, pure, nullptr, utcDaysFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_plus", 2, pure, nullptr, plusFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_getdate", 0, utf8, nullptr, getdateFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_datepart", 2, pure, nullptr, datepartFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_dateadd", 3, pure, nullptr, dateaddFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_datediff", 3, pure, nullptr, datediffFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_len", 1, pure, nullptr, lenFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_lower", 1, pure, nullptr, caseFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_upper", 1, pure, &upperTag, caseFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_left", 2, pure, nullptr, leftRightFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_right", 2, pure, &upperTag, leftRightFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_charindex", 2, pure, nullptr, charindexFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_charindex", 3, pure, nullptr, charindexFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_div", 2, pure, nullptr, divideFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_mod", 2, pure, &upperTag, divideFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_datetext", 2, pure, nullptr, datetextFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_datetext", 3, pure, nullptr, datetextFn, nullptr, nullptr);
  sqlite3_create_function(db, "mssql_replace", 3, pure, nullptr, replaceFn, nullptr, nullptr);
  // Registering "like" replaces SQLite's own LIKE on this connection. The three-argument form
  // serves LIKE ... ESCAPE.
  sqlite3_create_function(db, "like", 2, pure, nullptr, likeFn, nullptr, nullptr);
  sqlite3_create_function(db, "like", 3, pure, nullptr, likeFn, nullptr, nullptr);
  // An argument count of -1 accepts any number of arguments.
  sqlite3_create_function(db, "mssql_concat", -1, pure, nullptr, concatFn, nullptr, nullptr);
}

}  // namespace standin
