// The agent's one way to pause, in a file of its own so that a test program
// may link a pause of its own in its place.
#include "core/pause.h"

#include <ctime>

void sleepmicros(long micros) {
  timespec pause{micros / 1000000, (micros % 1000000) * 1000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}
