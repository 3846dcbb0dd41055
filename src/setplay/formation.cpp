// Kick-off formation.
#include "setplay/formation.h"

// STUB: to be implemented.
const Placement* formationplace(int) { return nullptr; }
void initplace() {}
void replace() {}
