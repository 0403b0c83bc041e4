// runPollingLoop.
#include "service/polling_loop.h"

namespace dorvik {

void runPollingLoop(Tdvservice& sluzba, platform::ServiceControl& control) {
  using Clock = PollTimer::Clock;
  PollTimer& timer = sluzba.Timer1();
  sluzba.setStopControl(&control);
  // waitForStop sleeps until the timer is due or a stop request arrives; true ends the loop, and a
  // wake before the due time only waits again.
  while (!control.waitForStop(timer.timeUntilDue(Clock::now()))) {
    if (timer.timeUntilDue(Clock::now()).count() > 0) continue;
    // takeTick moves the due time past now before the poll; pollEnded marks a tick missed during a
    // long poll as pending, so the next wait is zero.
    timer.takeTick(Clock::now());
    sluzba.Timer1Timer();
    timer.pollEnded(Clock::now());
  }
  sluzba.setStopControl(nullptr);
}

}  // namespace dorvik
