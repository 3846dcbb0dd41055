// The agent's one way to pause, to wait for input and to read the clock, in a
// file of its own so that a test program may link its own in its place.
#include "core/pause.h"

#include <cerrno>

#include "core/lockstep.h"

void sleepmicros(long micros) {
  if (lockstep.On) return locksleep(micros);
  timespec pause{micros / 1000000, (micros % 1000000) * 1000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

int readclock(timespec* now) {
  if (lockstep.On) {
    *now = timespec{time_t(lockstep.Now / 1000000), long(lockstep.Now % 1000000) * 1000};
    return 0;
  }
  return clock_gettime(CLOCK_REALTIME, now);
}

int waitinput(fd_set* ready, int nfds, long micros) {
  if (lockstep.On) return lockwait(ready, nfds, micros);
  timeval wait{micros / 1000000, micros % 1000000};
  return select(nfds, ready, nullptr, nullptr, micros < 0 ? nullptr : &wait);
}

long long clockmicros() {
  if (lockstep.On) return lockstep.Now;
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}
