// Field player decision cycle.
#include "core/agent.h"
#include "core/world.h"

// STUB: to be implemented.
void decisionmaker() {
  if (world.Turn > 5999) endgame();
}
