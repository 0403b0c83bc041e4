// Calendar arithmetic, datetime text and the server clock.
#include "sql_datetime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace standin {
namespace {

// Days from 0000-03-01 based civil algorithm, shifted so 1900-01-01 is day 0.
std::int64_t daysFromEpoch1970(int y, int m, int d) {
  // Moves January and February to the end of the previous year, so the leap day is the last day of
  // its year and the month lengths before it don't depend on the year.
  y -= m <= 2;
  // Years are grouped into 400-year eras of 146097 days; subtracting 399 first makes the division
  // round down for negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of the year counted from March 1; for example m=3, d=1 gives 0, and m=1, d=1 gives 306.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Subtracting 719468 makes 1970-01-01 day 0, not 1900-01-01; for example 2000-03-01 gives
  // 5*146097 - 719468 = 11017.
  return era * 146097 + doe - 719468;
}

// 1900-01-01 lies 70*365 + 17 leap days = 25567 days before 1970-01-01.
constexpr std::int64_t kDays1900From1970 = -25567;

// Division that rounds toward negative infinity, so that times before 1900 still get a tick count
// in 0..kTicksPerDay-1; for example floorDiv(-1, 300) is -1, not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Shared by both ServerClock methods; the mutex guards all three fields.
struct ClockState {
  std::mutex mutex;
  bool fixed = false;
  double startDays = 0;
  std::chrono::steady_clock::time_point startedAt;
};
ClockState& clockState() {
  static ClockState state;
  return state;
}

// Reads exactly n ASCII digits from pos; fails past the end or on any other character, and out may
// then hold a partial value.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule; m must already be 1..12 because it indexes the table.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

std::int64_t daysFromCivil(int year, int month, int day) {
  // Takes away the 1970-based offset, so that 1900-01-01 comes out as 0.
  return daysFromEpoch1970(year, month, day) - kDays1900From1970;
}

void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
  // Converts to days since 0000-03-01, the base the inverse algorithm counts from.
  const std::int64_t z = days + kDays1900From1970 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // These corrections undo the leap days within the era so that a year-of-era of 0..399 comes out.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // The year goes up by one for January and February, since the algorithm counts them at the end
  // of the year before; tracing day 0 gives 1900-01-01.
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

double toDays(const CivilTime& t) {
  // Rounds the time of day to the nearest 1/300 second, as datetime does: 2 ms is 0.6 ticks, so 1
  // tick, and 1 ms rounds to 0; 23:59:59.999 rounds to a whole day and carries into the next date.
  const auto ticks = static_cast<std::int64_t>(
      std::llround(((t.hour * 60.0 + t.minute) * 60.0 + t.second + t.millisecond / 1000.0) * 300.0));
  return static_cast<double>(daysFromCivil(t.year, t.month, t.day)) +
         static_cast<double>(ticks) / static_cast<double>(kTicksPerDay);
}

void toDaysAndTicks(double days, std::int32_t& wholeDays, std::uint32_t& ticks) {
  // Rounds to the nearest tick first; floorDiv then keeps the ticks positive for days before 1900,
  // so -0.25 gives day -1 and 19440000 ticks.
  const auto total = static_cast<std::int64_t>(std::llround(days * static_cast<double>(kTicksPerDay)));
  const std::int64_t d = floorDiv(total, kTicksPerDay);
  wholeDays = static_cast<std::int32_t>(d);
  ticks = static_cast<std::uint32_t>(total - d * kTicksPerDay);
}

double fromDaysAndTicks(std::int32_t wholeDays, std::uint32_t ticks) {
  return static_cast<double>(wholeDays) + static_cast<double>(ticks) / static_cast<double>(kTicksPerDay);
}

CivilTime toCivil(double days) {
  std::int32_t d = 0;
  std::uint32_t ticks = 0;
  toDaysAndTicks(days, d, ticks);
  CivilTime t;
  civilFromDays(d, t.year, t.month, t.day);
  // Ticks to milliseconds, with the +1 making 1 tick read as 3 ms, 2 ticks as 7 ms and 3 ticks as
  // 10 ms, the .000/.003/.007 pattern of datetime.
  const std::uint32_t ms = static_cast<std::uint32_t>((static_cast<std::uint64_t>(ticks) * 10 + 1) / 3);
  t.hour = static_cast<int>(ms / 3600000);
  t.minute = static_cast<int>(ms / 60000 % 60);
  t.second = static_cast<int>(ms / 1000 % 60);
  t.millisecond = static_cast<int>(ms % 1000);
  return t;
}

namespace {

// The parts of a date-time text; the fraction of a second in 100 ns units (up to seven digits).
struct ParsedText {
  CivilTime civil;
  std::int64_t fraction = 0;  // 100 ns units
  std::size_t end = 0;        // where the text after the time (an offset) starts
};

std::optional<ParsedText> parseParts(std::string_view s, bool allowTail) {
  ParsedText out;
  CivilTime& t = out.civil;
  std::size_t pos = 0;
  // A date is taken to come first unless the text is shorter than 8 or has ':' at index 2; if
  // there is no date, the date stays at CivilTime's default of 1900-01-01.
  if (s.size() >= 8 && s[2] != ':') {
    // 'YYYY-MM-DD', 'YYYY/MM/DD' or 'YYYY.MM.DD'; both separators must be the same character.
    if (s.size() >= 10 && (s[4] == '-' || s[4] == '/' || s[4] == '.')) {
      if (!digits(s, 0, 4, t.year) || !digits(s, 5, 2, t.month) || s[7] != s[4] || !digits(s, 8, 2, t.day))
        return std::nullopt;
      pos = 10;
    } else {
      if (!digits(s, 0, 4, t.year) || !digits(s, 4, 2, t.month) || !digits(s, 6, 2, t.day)) return std::nullopt;
      pos = 8;
    }
    // The month is checked before daysInMonth is called, because that call indexes its table by
    // month.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month) || t.year < 1) return std::nullopt;
    out.end = pos;
    // A date alone ends here, and so does a date followed by an offset such as ' +02:00' when an
    // offset is allowed.
    if (pos == s.size() || (allowTail && s[pos] == ' ' && pos + 1 < s.size() && (s[pos + 1] == '+' || s[pos + 1] == '-'))) return out;
    if (s[pos] != ' ' && s[pos] != 'T') return std::nullopt;
    ++pos;
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  // The pos+2 check keeps s[pos+2] inside the text.
  if (!digits(s, pos, 2, t.hour) || pos + 2 >= s.size() || s[pos + 2] != ':' || !digits(s, pos + 3, 2, t.minute))
    return std::nullopt;
  pos += 5;
  if (pos < s.size() && s[pos] == ':') {
    if (!digits(s, pos + 1, 2, t.second)) return std::nullopt;
    pos += 3;
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      // Fraction digits are weighted 10^6, 10^5, and so on, so ".5" becomes 5000000; from the
      // eighth digit on the weight is 0, so those digits are read but change nothing.
      std::int64_t unit = 1000000;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        out.fraction += (s[pos] - '0') * unit;
        unit /= 10;
        ++pos;
      }
    }
  }
  // Without allowTail the time has to end the text; with it, end tells the caller where the offset
  // starts.
  if ((pos != s.size() && !allowTail) || t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  out.end = pos;
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<double> parseDateTime(std::string_view s) {
  auto p = parseParts(trim(s), false);
  // Years before 1753 are rejected, as datetime rejects them. The fraction in 100 ns is cut down
  // to milliseconds, so .1239 becomes 123 ms before toDays rounds it to ticks.
  if (!p || p->civil.year < 1753) return std::nullopt;
  p->civil.millisecond = static_cast<int>(p->fraction / 10000);
  return toDays(p->civil);
}

std::optional<double> parseDateTime2(std::string_view s) {
  auto p = parseParts(trim(s), false);
  if (!p) return std::nullopt;
  const CivilTime& t = p->civil;
  // Keeps the full fraction, with no rounding to ticks, but it passes through a double.
  const double seconds = (t.hour * 60.0 + t.minute) * 60.0 + t.second + static_cast<double>(p->fraction) / 1e7;
  return static_cast<double>(daysFromCivil(t.year, t.month, t.day)) + seconds / 86400.0;
}

std::optional<DateTimeOffset> parseDateTimeOffset(std::string_view s) {
  s = trim(s);
  auto p = parseParts(s, true);
  if (!p) return std::nullopt;
  DateTimeOffset out;
  // Everything after the time, trimmed; it has to be empty or exactly '+HH:MM' or '-HH:MM' with
  // hours of at most 14, and when empty the offset stays 0.
  std::string_view rest = trim(s.substr(p->end));
  if (!rest.empty()) {
    int hours = 0, minutes = 0;
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || !digits(rest, 1, 2, hours) || rest[3] != ':' ||
        !digits(rest, 4, 2, minutes) || hours > 14 || minutes > 59)
      return std::nullopt;
    out.offsetMinutes = (rest[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
  }
  // The date-time before the offset is parsed again without a tail, so its value comes out as a
  // datetime2 would.
  auto local = parseDateTime2(s.substr(0, p->end));
  if (!local) return std::nullopt;
  out.localDays = *local;
  return out;
}

std::optional<ExactDateTime> parseExactDateTime(std::string_view s) {
  s = trim(s);
  auto p = parseParts(s, true);
  // Parses the text a second time only to get the offset checked and read; the date and time come
  // from p.
  auto o = parseDateTimeOffset(s);  // checks the offset's form
  if (!p || !o) return std::nullopt;
  const CivilTime& t = p->civil;
  ExactDateTime out;
  out.day = daysFromCivil(t.year, t.month, t.day);
  // The time of day in 100 ns units, 0..863999999999.
  out.units = ((t.hour * 60LL + t.minute) * 60LL + t.second) * 10000000LL + p->fraction;
  out.offsetMinutes = o->offsetMinutes;
  return out;
}

ExactDateTime shiftedExact(ExactDateTime v, std::int64_t minutes) {
  constexpr std::int64_t perDay = 864000000000LL;
  // One minute is 60*10^7 units; the loops below carry whole days, so 00:30 shifted by -60 becomes
  // 23:30 of the day before.
  v.units += minutes * 600000000LL;
  while (v.units < 0) {
    v.units += perDay;
    --v.day;
  }
  while (v.units >= perDay) {
    v.units -= perDay;
    ++v.day;
  }
  return v;
}

std::string formatExactDateTimeOffset(const ExactDateTime& v, int scale) {
  int y = 0, m = 0, d = 0;
  civilFromDays(v.day, y, m, d);
  const std::int64_t secs = v.units / 10000000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02lld:%02lld:%02lld", y, m, d, static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  std::string out = buf;
  if (scale > 0) {
    // Pads the fraction to seven digits and then cuts it to scale, so 1234567 at scale 3 prints
    // ".123".
    std::snprintf(buf, sizeof buf, "%07lld", static_cast<long long>(v.units % 10000000));
    out += "." + std::string(buf, static_cast<std::size_t>(std::min(scale, 7)));
  }
  const int om = v.offsetMinutes < 0 ? -v.offsetMinutes : v.offsetMinutes;
  std::snprintf(buf, sizeof buf, " %c%02d:%02d", v.offsetMinutes < 0 ? '-' : '+', om / 60, om % 60);
  return out + buf;
}

void toDayAndUnits(double days, int scale, std::int64_t& day, std::uint64_t& units) {
  // A double of days holds about 0.6 us near today; a time of day alone (less than a
  // day) holds far more, so only there do the seventh digits survive.
  std::int64_t perSecond = 1;
  for (int i = 0; i < scale; ++i) perSecond *= 10;
  const std::int64_t perDay = 86400 * perSecond;
  day = static_cast<std::int64_t>(std::floor(days));
  const double fraction = days - static_cast<double>(day);
  std::int64_t u = 0;
  // Far from 1900 with scale 7, the fraction is rounded only to microseconds and then multiplied
  // by 10, so the seventh digit is 0 rather than noise.
  if (std::fabs(days) < 1024 || scale <= 6) {
    u = std::llround(fraction * static_cast<double>(perDay));
  } else {
    u = std::llround(fraction * 86400e6) * (perSecond / 1000000);
  }
  // A fraction just below 1 can round up to a whole day; it is carried into the day.
  if (u >= perDay) {
    u -= perDay;
    ++day;
  }
  units = static_cast<std::uint64_t>(u);
}

std::string formatDateTime2(double days, int scale, bool withDate, bool withTime) {
  std::int64_t day = 0;
  std::uint64_t units = 0;
  toDayAndUnits(days, scale, day, units);
  std::uint64_t perSecond = 1;
  for (int i = 0; i < scale; ++i) perSecond *= 10;
  std::string out;
  char buf[64];
  if (withDate) {
    int y = 0, m = 0, d = 0;
    civilFromDays(day, y, m, d);
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    out = buf;
  }
  if (withTime) {
    const std::uint64_t secs = units / perSecond;
    std::snprintf(buf, sizeof buf, "%s%02llu:%02llu:%02llu", withDate ? " " : "", static_cast<unsigned long long>(secs / 3600),
                  static_cast<unsigned long long>(secs / 60 % 60), static_cast<unsigned long long>(secs % 60));
    out += buf;
    if (scale > 0) {
      std::string digits = std::to_string(units % perSecond);
      // Pads the fraction with zeros on the left to scale digits, so 5 at scale 3 becomes "005".
      out += "." + std::string(static_cast<std::size_t>(scale) - std::min<std::size_t>(digits.size(), static_cast<std::size_t>(scale)), '0') + digits;
    }
  }
  return out;
}

std::string formatDateTimeOffset(const DateTimeOffset& v, int scale) {
  const int m = v.offsetMinutes < 0 ? -v.offsetMinutes : v.offsetMinutes;
  char buf[16];
  std::snprintf(buf, sizeof buf, " %c%02d:%02d", v.offsetMinutes < 0 ? '-' : '+', m / 60, m % 60);
  return formatDateTime2(v.localDays, scale, true, true) + buf;
}

std::string formatDateTime(double days) {
  const CivilTime t = toCivil(days);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return buf;
}

// Goes through toCivil's rounding, so a time that rounds up to midnight shows the next date.
std::string formatDate(double days) { return formatDateTime(days).substr(0, 10); }

void ServerClock::start(std::optional<double> startDays) {
  ClockState& s = clockState();
  std::lock_guard lock(s.mutex);
  // With a start value the clock runs on from it by elapsed steady time; without one, now() reads
  // the system's local time.
  s.fixed = startDays.has_value();
  s.startDays = startDays.value_or(0);
  s.startedAt = std::chrono::steady_clock::now();
}

double ServerClock::now() {
  ClockState& s = clockState();
  {
    std::lock_guard lock(s.mutex);
    // Only the fixed branch needs the lock; the system-time path reads no shared state.
    if (s.fixed) {
      const std::chrono::duration<double> run = std::chrono::steady_clock::now() - s.startedAt;
      // Elapsed seconds are turned into a fraction of a day.
      return s.startDays + run.count() / 86400.0;
    }
  }
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  // to_time_t drops the milliseconds, so they are taken from the epoch count; toDays then rounds
  // them to ticks.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return toDays(CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<int>(ms)});
}

}  // namespace standin
