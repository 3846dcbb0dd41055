// Kick selection.
#include "neural/selection.h"

// STUB: to be implemented.
const KickChoice& kickofoutput(int) { static KickChoice k{100, -22}; return k; }
int directionband(int) { return 0; }
void kickball() {}
