// Cycle timing: the one record of the slots.
#include "core/timing.h"

Timing timing;
