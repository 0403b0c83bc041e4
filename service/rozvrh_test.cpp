// The poll timer and the minutes a poll handles.
#include "service/rozvrh.h"

#include <gtest/gtest.h>

namespace dorvik {
namespace {

using namespace std::chrono_literals;
using Clock = PollTimer::Clock;

// Armed at t0 with 60 s, the tick falls due at 60 s; taken there and ended at 62 s, the next is
// still due at 120 s, so 58 s remain. At 70 s the same 60 s keeps 120 s (50 s left), while 30 s
// restarts the count from 70 s (due at 100 s).
TEST(PollTimer, TicksAtItsIntervalFromArming) {
  const Clock::time_point t0{};
  PollTimer timer;
  timer.setInterval(60s, t0);
  EXPECT_EQ(timer.timeUntilDue(t0), 60s) << "the first poll comes one interval after arming";
  EXPECT_EQ(timer.timeUntilDue(t0 + 59s), 1s);
  EXPECT_EQ(timer.timeUntilDue(t0 + 61s), 0s);
  timer.takeTick(t0 + 60s);
  timer.pollEnded(t0 + 62s);
  EXPECT_EQ(timer.timeUntilDue(t0 + 62s), 58s) << "not aligned to the poll's end but to the arming";
  timer.setInterval(60s, t0 + 70s);
  EXPECT_EQ(timer.timeUntilDue(t0 + 70s), 50s) << "the same interval again changes nothing";
  timer.setInterval(30s, t0 + 70s);
  EXPECT_EQ(timer.timeUntilDue(t0 + 70s), 30s) << "another interval restarts the count";
}

// Armed at 0 with 10 s, the poll runs from 10 s to 45 s, so the ticks at 20, 30 and 40 s merge
// into one pending tick due at once. After that poll ends at 46 s, the next tick is 50 s on the
// arming's grid, 4 s away.
TEST(PollTimer, TicksDuringALongPollMergeIntoOne) {
  const Clock::time_point t0{};
  PollTimer timer;
  timer.setInterval(10s, t0);
  timer.takeTick(t0 + 10s);
  timer.pollEnded(t0 + 45s);  // ticks at 20, 30 and 40 fell due meanwhile
  EXPECT_EQ(timer.timeUntilDue(t0 + 45s), 0s) << "one pending tick, at once";
  timer.takeTick(t0 + 45s);
  timer.pollEnded(t0 + 46s);
  EXPECT_EQ(timer.timeUntilDue(t0 + 46s), 4s) << "then the period of the arming again, no second catch-up tick";
}

// Seconds default to zero, so at(y, mo, d, h, mi) gives a whole minute, the form in which
// minutyKeZpracovani returns minutes.
DateTime at(int y, int mo, int d, int h, int mi, int s = 0) { return DateTime{y, mo, d, h, mi, s, 0}; }

TEST(Minuty, WhichMinutesAPollHandles) {
  struct Case {
    const char* name;
    std::optional<DateTime> posledni;
    DateTime ted;
    std::vector<DateTime> expected;
  };
  // "Set back a little" yields only 8:10 and not 8:10 to 8:15 again, because the new time is the
  // start. "Across midnight" yields 00:00 and 00:01 after a last poll at 23:59.
  const Case cases[] = {
      {"first poll: the current minute", std::nullopt, at(2026, 12, 11, 8, 15, 42), {at(2026, 12, 11, 8, 15)}},
      {"the next minute", at(2026, 12, 11, 8, 15), at(2026, 12, 11, 8, 16, 1), {at(2026, 12, 11, 8, 16)}},
      {"same minute again (interval below 60 s)", at(2026, 12, 11, 8, 15), at(2026, 12, 11, 8, 15, 40), {}},
      {"missed minutes are caught up, oldest first", at(2026, 12, 11, 8, 15), at(2026, 12, 11, 8, 18, 5),
       {at(2026, 12, 11, 8, 16), at(2026, 12, 11, 8, 17), at(2026, 12, 11, 8, 18)}},
      {"across midnight and the year", at(2026, 12, 31, 23, 59), at(2027, 1, 1, 0, 1, 0),
       {at(2027, 1, 1, 0, 0), at(2027, 1, 1, 0, 1)}},
      {"leap day", at(2028, 2, 28, 23, 59), at(2028, 2, 29, 0, 0, 30), {at(2028, 2, 29, 0, 0)}},
      {"clock set back a little: the new time is the start", at(2026, 12, 11, 8, 15), at(2026, 12, 11, 8, 10),
       {at(2026, 12, 11, 8, 10)}},
      {"clock set back by hours: start afresh", at(2026, 12, 11, 18, 15), at(2026, 12, 11, 8, 10, 3),
       {at(2026, 12, 11, 8, 10)}},
  };
  for (const Case& c : cases) {
    // minutyKeZpracovani takes the last poll as a pointer, with null for the first poll.
    const DateTime* posledni = c.posledni ? &*c.posledni : nullptr;
    EXPECT_EQ(minutyKeZpracovani(posledni, c.ted), c.expected) << c.name;
  }
}

// A last poll at 6:00 and a current time of 9:30 leave 210 minutes, but only the newest 60 are
// kept: 8:31 through 9:30.
TEST(Minuty, ALongGapCatchesUpTheLastHourOnly) {
  const DateTime posledni = at(2026, 12, 11, 6, 0);
  const auto minutes = minutyKeZpracovani(&posledni, at(2026, 12, 11, 9, 30, 10));
  ASSERT_EQ(minutes.size(), 60u) << "each minute of the hour once, so each task at most once";
  EXPECT_EQ(minutes.front(), at(2026, 12, 11, 8, 31));
  EXPECT_EQ(minutes.back(), at(2026, 12, 11, 9, 30));
}

// Polls once a minute at second 5 from `from` up to `to`, as a service that ran all that time.
void runEveryMinute(ZpracovaneMinuty& minuty, DateTime from, const DateTime& to) {
  // The loop goes up to and including `to`, and compares only with operator<.
  for (DateTime m = from; !(to < m); m = dalsiMinuta(m)) {
    DateTime ted = m;
    // Second 5 puts each poll's time inside the minute it should handle.
    ted.second = 5;
    // The service records exactly what kZpracovani returned, as a service whose launches all
    // succeeded would.
    minuty.zpracovano(ted, minuty.kZpracovani(ted));
  }
}

// These are `count` consecutive minutes starting at `first`, crossing hours as dalsiMinuta does.
std::vector<DateTime> minutesFrom(DateTime first, int count) {
  std::vector<DateTime> minutes;
  for (int i = 0; i < count; ++i, first = dalsiMinuta(first)) minutes.push_back(first);
  return minutes;
}

// In the first case the minutes 1:00 to 2:59 are already handled, so the repeated hour yields
// nothing until 3:00. The fourth case catches up 8:11 to 9:10 once, so going back to 8:11 finds
// them all handled. In the fifth case 8:10 lies more than three hours before 12:00, so it is no
// longer kept and runs again.
TEST(Minuty, AClockSetBackLaunchesNoMinuteTwiceAndLosesNone) {
  struct Poll {
    DateTime ted;  // the server's clock at the poll
    std::vector<DateTime> handled;
  };
  struct Case {
    const char* name;
    DateTime ranFrom, ranTo;  // polled every minute before the clock changed
    std::vector<Poll> then;
  };
  const Case cases[] = {
      {"set back an hour after two hours of polls: the hour is not repeated, the next new minute comes",
       at(2026, 10, 25, 1, 0), at(2026, 10, 25, 2, 59),
       {{at(2026, 10, 25, 2, 0, 0), {}},
        {at(2026, 10, 25, 2, 1, 3), {}},
        {at(2026, 10, 25, 2, 59, 50), {}},
        {at(2026, 10, 25, 3, 0, 4), {at(2026, 10, 25, 3, 0)}}}},
      {"set back to before the service started: the new minute at once, then on",
       at(2026, 12, 11, 9, 45), at(2026, 12, 11, 10, 15),
       {{at(2026, 12, 11, 9, 40, 5), {at(2026, 12, 11, 9, 40)}},
        {at(2026, 12, 11, 9, 44, 50), minutesFrom(at(2026, 12, 11, 9, 41), 4)},
        {at(2026, 12, 11, 9, 45, 10), {}},
        {at(2026, 12, 11, 10, 15, 30), {}},
        {at(2026, 12, 11, 10, 16, 2), {at(2026, 12, 11, 10, 16)}}}},
      {"set back two hours: still within the kept minutes", at(2026, 12, 11, 8, 0), at(2026, 12, 11, 11, 0),
       {{at(2026, 12, 11, 9, 0, 1), {}}, {at(2026, 12, 11, 11, 1, 0), {at(2026, 12, 11, 11, 1)}}}},
      {"a clock put forward and corrected back: the hour caught up once, not again",
       at(2026, 12, 11, 8, 0), at(2026, 12, 11, 8, 10),
       {{at(2026, 12, 11, 9, 10, 5), minutesFrom(at(2026, 12, 11, 8, 11), 60)},
        {at(2026, 12, 11, 8, 11, 30), {}},
        {at(2026, 12, 11, 9, 11, 0), {at(2026, 12, 11, 9, 11)}}}},
      {"set back further than the kept three hours: the new time starts afresh", at(2026, 12, 11, 8, 0),
       at(2026, 12, 11, 12, 0), {{at(2026, 12, 11, 8, 10, 0), {at(2026, 12, 11, 8, 10)}}}},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty history.
    ZpracovaneMinuty minuty;
    runEveryMinute(minuty, c.ranFrom, c.ranTo);
    for (const Poll& poll : c.then) {
      const std::vector<DateTime> handled = minuty.kZpracovani(poll.ted);
      // The message names the poll's hour and minute, so the failing step of a case can be found.
      EXPECT_EQ(handled, poll.handled) << c.name << ", poll at " << poll.ted.hour << ":" << poll.ted.minute;
      // Recording each poll's minutes is what lets the later polls of the case skip them.
      minuty.zpracovano(poll.ted, handled);
    }
  }
}

}  // namespace
}  // namespace dorvik
