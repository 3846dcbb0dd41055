// Kick training.
#include "neural/training.h"

// STUB: to be implemented.
void kicksituation() {}
void goodkick(double*, int) {}
void badkick(double*, int) {}
