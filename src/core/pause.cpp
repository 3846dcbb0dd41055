// The agent's one way to pause and to read the clock, in a file of its own so
// that a test program may link its own in its place.
#include "core/pause.h"

#include <cerrno>

void sleepmicros(long micros) {
  timespec pause{micros / 1000000, (micros % 1000000) * 1000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

int readclock(timespec* now) { return clock_gettime(CLOCK_REALTIME, now); }
