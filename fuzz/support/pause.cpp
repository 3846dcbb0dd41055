// The fuzz programs' pause and clock: the pause returns at once, so that an
// init reply (whose placement pauses between its moves) costs no time, and the
// clock stands still, so that a fuzz run does the same thing every time.
#include "core/pause.h"

void sleepmicros(long) {}

int readclock(timespec* now) {
  *now = timespec{1000000, 0};
  return 0;
}

// Input is looked at without waiting, and the measuring clock stands still too.
int waitinput(fd_set* ready, int nfds, long) {
  timeval none{0, 0};
  return select(nfds, ready, nullptr, nullptr, &none);
}

long long clockmicros() { return 1000000000000LL; }
