// Goalie position estimate.
#include "goalie/position.h"

// STUB: to be implemented.
float deg_to_rad(float) { return 0; }
int golieinfo() { return 0; }
