// The benchmarks' pause: returns at once, so that the placement at an init
// reply costs no time; the clock is the real one.
#include "core/pause.h"

void sleepmicros(long) {}

int readclock(timespec* now) { return clock_gettime(CLOCK_REALTIME, now); }

int waitinput(fd_set* ready, int nfds, long micros) {
  timeval wait{micros / 1000000, micros % 1000000};
  return select(nfds, ready, nullptr, nullptr, micros < 0 ? nullptr : &wait);
}

long long clockmicros() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}
