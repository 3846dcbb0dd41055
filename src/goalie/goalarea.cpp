// Goal-area movement.
#include "goalie/goalarea.h"

// STUB: to be implemented.
void moveupdown() {}
void movestart() {}
