// A clock and a pause that a test can hold still: linked in place of the
// agent's own, they behave like the real ones until a test sets them active.
#pragma once

#include <ctime>

struct FakeClock {
  bool Active = false;  // false: the real clock and real sleeps
  timespec Now{};       // what the clock reads while active; each sleep moves it on
  long LastSleep = -1;  // microseconds of the latest sleep while active; -1 none
};

extern FakeClock fakeclock;
