// The agent's one way to pause: the slot sleeps and the placement pauses.
#pragma once

// Sleeps for the given number of microseconds, resuming after a signal.
void sleepmicros(long micros);
