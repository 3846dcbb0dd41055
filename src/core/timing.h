// Cycle timing: the next send slot and the clock stamps the slot check
// measures from; the behaviours read the slot to tag their commands.
#pragma once

#include <ctime>

struct Timing {
  int TimeSlot = 0;  // next send slot of the cycle: 1..3, 4 all used, 0 before the first body message
  timespec SenseRec_time{};
  timespec Now_time{};
};

extern Timing timing;
