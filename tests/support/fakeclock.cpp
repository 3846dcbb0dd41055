// The agent's pause and clock for the tests: real until a test holds them still.
#include "support/fakeclock.h"

#include <cerrno>

#include "core/pause.h"

FakeClock fakeclock;

void sleepmicros(long micros) {
  if (!fakeclock.Active) {
    timespec pause{micros / 1000000, (micros % 1000000) * 1000};
    // When a signal interrupts it, nanosleep stores the time left in `pause`, so the loop sleeps
    // just the remainder.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    return;
  }
  fakeclock.LastSleep = micros;
  // Carries full seconds: 900000000 ns plus a sleep of 150000 gives 1050000000, thus one second
  // and 50000000 ns.
  long nsec = fakeclock.Now.tv_nsec + (micros % 1000000) * 1000;
  fakeclock.Now.tv_sec += micros / 1000000 + nsec / 1000000000;
  fakeclock.Now.tv_nsec = nsec % 1000000000;
}

int readclock(timespec* now) {
  if (!fakeclock.Active) return clock_gettime(CLOCK_REALTIME, now);
  *now = fakeclock.Now;
  return 0;
}

// A negative `micros` waits without limit. This wait stays real even while the clock is held.
int waitinput(fd_set* ready, int nfds, long micros) {
  timeval wait{micros / 1000000, micros % 1000000};
  return select(nfds, ready, nullptr, nullptr, micros < 0 ? nullptr : &wait);
}

long long clockmicros() {
  timespec t;
  if (fakeclock.Active)
    t = fakeclock.Now;
  else
    clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}
