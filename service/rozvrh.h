// When the poll timer ticks, and which server minutes a poll handles.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "platform/local_time.h"

namespace dorvik {

// The poll timer: ticks at its interval from the moment it was armed. Ticks
// that fall due while a poll runs merge into one, due as soon as the poll ends.
class PollTimer {
 public:
  using Clock = std::chrono::steady_clock;

  // Arms the timer at `now`. Setting the interval it already has changes
  // nothing; another interval restarts the count from `now`.
  void setInterval(std::chrono::milliseconds interval, Clock::time_point now);
  std::chrono::milliseconds interval() const { return interval_; }
  // How long until the next tick is due; zero when it is due already.
  std::chrono::milliseconds timeUntilDue(Clock::time_point now) const;
  // A tick is taken at `now` and its poll starts.
  void takeTick(Clock::time_point now);
  // The poll ended at `now`; ticks that fell due meanwhile become one pending tick.
  void pollEnded(Clock::time_point now);

 private:
  void advancePast(Clock::time_point now);

  std::chrono::milliseconds interval_{0};
  Clock::time_point next_{};
  bool pending_ = false;
};

// A date-time cut to its minute.
DateTime naMinutu(const DateTime& t);
// The minute after `t` (which is cut to a minute), across hours, days, months and years.
DateTime dalsiMinuta(const DateTime& t);

// The server minutes a poll at `ted` may handle, oldest first: the current
// minute on the first poll and when the clock was set back (the new time is
// the start); otherwise every minute since `posledni` (the last poll's
// minute), at most the last 60 so that no task runs twice for one catch-up;
// none when the current minute is the last poll's.
std::vector<DateTime> minutyKeZpracovani(const DateTime* posledni, const DateTime& ted);

// The minutes whose tasks were launched, kept for the last three hours, so
// that a server clock set back (by hand, or at the end of daylight saving
// time) launches no task twice for one wall-clock minute and loses none.
class ZpracovaneMinuty {
 public:
  // The minutes a poll at `ted` handles: those of minutyKeZpracovani that
  // were not handled yet.
  std::vector<DateTime> kZpracovani(const DateTime& ted) const;
  // The poll at `ted` has launched the tasks of `minuty`.
  void zpracovano(const DateTime& ted, const std::vector<DateTime>& minuty);

 private:
  std::optional<DateTime> posledni_;  // the minute of the last poll
  std::set<std::int64_t> hotove_;     // handled minutes, as minute numbers
};

}  // namespace dorvik
