// The agent's one way to pause, to wait for input and to read the clock: the
// slot sleeps, the placement pauses, the readiness wait, the time stamps. On
// the wall clock unless the practice server's lockstep clock is in use
// (core/lockstep.h). A test program may link its own in their place.
#pragma once

#include <sys/select.h>

#include <ctime>

// Sleeps for the given number of microseconds, resuming after a signal.
void sleepmicros(long micros);

// Reads the real-time clock; 0 on success, as clock_gettime.
int readclock(timespec* now);

// Waits until a descriptor of `ready` can be read or `micros` have passed
// (-1: no limit), as select does: `ready` is left with those that can be
// read; returns their number, 0 when the time ran out, -1 with errno.
int waitinput(fd_set* ready, int nfds, long micros);

// A clock for measuring waits, in microseconds: monotonic on the wall clock.
long long clockmicros();
