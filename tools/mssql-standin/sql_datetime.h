// Date-times as the server keeps them: days since 1900-01-01 as a real, as SQL Server's datetime counts them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

// A datetime value is stored as days since 1900-01-01 00:00 with the time as
// the fraction, so datetime minus datetime is a number of days, and datetime
// plus a number moves it by days, exactly as SQL Server's datetime arithmetic.
struct CivilTime {
  int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};

constexpr std::int64_t kTicksPerDay = 25920000;  // datetime counts 1/300 seconds

std::int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(std::int64_t days, int& year, int& month, int& day);

double toDays(const CivilTime& t);
CivilTime toCivil(double days);
// Whole days and 1/300-second ticks of a datetime, rounded as datetime rounds.
void toDaysAndTicks(double days, std::int32_t& wholeDays, std::uint32_t& ticks);
double fromDaysAndTicks(std::int32_t wholeDays, std::uint32_t ticks);

// Accepts 'YYYY-MM-DD', 'YYYYMMDD', with ' HH:MM[:SS[.fff]]' or 'THH:MM:SS' after it, or 'HH:MM[:SS]' alone (day 1900-01-01).
std::optional<double> parseDateTime(std::string_view text);
// The same texts for datetime2 and time: years from 0001, up to seven digits of fractional seconds, not rounded to ticks.
std::optional<double> parseDateTime2(std::string_view text);
// A datetimeoffset: the local date-time and its distance from UTC. As a value it
// travels as text, "YYYY-MM-DD HH:MM:SS.fffffff +HH:MM", so the offset is kept.
struct DateTimeOffset {
  double localDays = 0;
  int offsetMinutes = 0;
};
std::optional<DateTimeOffset> parseDateTimeOffset(std::string_view text);
std::string formatDateTimeOffset(const DateTimeOffset& value, int scale);
// A date-time to 100 ns without a double in between, so that the seventh digit
// of datetime2(7) and datetimeoffset(7) survives: the day (since 1900-01-01),
// the time of day in 100 ns units, and the offset of a datetimeoffset text.
struct ExactDateTime {
  std::int64_t day = 0;
  std::int64_t units = 0;
  int offsetMinutes = 0;
};
// 'YYYY-MM-DD hh:mm:ss[.fffffff][ +hh:mm]' and the other forms parseDateTimeOffset takes.
std::optional<ExactDateTime> parseExactDateTime(std::string_view text);
// Moves by minutes (an offset) and brings the time of day back into 0..24 h.
ExactDateTime shiftedExact(ExactDateTime v, std::int64_t minutes);
// The datetimeoffset text of a local date-time with its offset, scale digits of seconds (cut, not rounded).
std::string formatExactDateTimeOffset(const ExactDateTime& local, int scale);
// The day number and the time of day in units of 10^-scale seconds, rounded as datetime2(scale) rounds.
void toDayAndUnits(double days, int scale, std::int64_t& day, std::uint64_t& units);
// "YYYY-MM-DD HH:MM:SS.fffffff" with scale digits; the date or the time part alone.
std::string formatDateTime2(double days, int scale, bool withDate, bool withTime);
std::string formatDateTime(double days);  // YYYY-MM-DD HH:MM:SS.mmm
std::string formatDate(double days);      // YYYY-MM-DD

// The server's clock: the system's local time, or a set start that runs on.
class ServerClock {
 public:
  static void start(std::optional<double> startDays);
  static double now();
};

}  // namespace standin
