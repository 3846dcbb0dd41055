// The agent's pause and clock for the tests: real until a test holds them still.
#include "support/fakeclock.h"

#include <cerrno>

#include "core/pause.h"

FakeClock fakeclock;

void sleepmicros(long micros) {
  if (!fakeclock.Active) {
    timespec pause{micros / 1000000, (micros % 1000000) * 1000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    return;
  }
  fakeclock.LastSleep = micros;
  long nsec = fakeclock.Now.tv_nsec + (micros % 1000000) * 1000;
  fakeclock.Now.tv_sec += micros / 1000000 + nsec / 1000000000;
  fakeclock.Now.tv_nsec = nsec % 1000000000;
}

int readclock(timespec* now) {
  if (!fakeclock.Active) return clock_gettime(CLOCK_REALTIME, now);
  *now = fakeclock.Now;
  return 0;
}
