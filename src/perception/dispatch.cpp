// Message dispatch and body sense.
#include "perception/dispatch.h"

Perception perception;

// STUB: to be implemented.
int recvmess(const char*) { return 3; }
