// The fuzz programs' pause and clock: the pause returns at once, so that an
// init reply (whose placement pauses between its moves) costs no time, and the
// clock stands still, so that a fuzz run does the same thing every time.
#include <ctime>

void sleepmicros(long) {}

int readclock(timespec* now) {
  *now = timespec{1000000, 0};
  return 0;
}
