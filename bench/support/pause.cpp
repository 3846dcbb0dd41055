// The benchmarks' pause: returns at once, so that the placement at an init
// reply costs no time; the clock is the real one.
#include "core/pause.h"

void sleepmicros(long) {}

int readclock(timespec* now) { return clock_gettime(CLOCK_REALTIME, now); }
