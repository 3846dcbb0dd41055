// The agent's one way to pause and to read the clock: the slot sleeps, the
// placement pauses and the time stamps. A test program may link its own.
#pragma once

#include <ctime>

// Sleeps for the given number of microseconds, resuming after a signal.
void sleepmicros(long micros);

// Reads the real-time clock; 0 on success, as clock_gettime.
int readclock(timespec* now);
