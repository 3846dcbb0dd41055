// The fuzz programs' pause: returns at once, so that an init reply (whose
// placement pauses between its moves) costs no time. The clock is the real one.
#include <ctime>

void sleepmicros(long) {}

int readclock(timespec* now) { return clock_gettime(CLOCK_REALTIME, now); }
