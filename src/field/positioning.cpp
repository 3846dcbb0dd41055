// Field player positioning.
#include "field/positioning.h"

// STUB: to be implemented.
int movebehavior() { return 0; }
