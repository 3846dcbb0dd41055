// Main loop and cycle timing: input, the decision after each visual message,
// and the three send slots after each body message.
#pragma once

#include <cstdio>
#include <ctime>

struct Timing {
  int TimeSlot = 0;  // next send slot of the cycle: 1..3, 4 all used, 0 before the first body message
  timespec SenseRec_time{};
  timespec Now_time{};
};

extern Timing timing;

// The agent's one loop; never returns.
[[noreturn]] void mainloop(FILE* console);

// One idle moment: sends or drops the next queue entry by the elapsed time.
void slotcheck();
