// Players and lines.
#include "perception/players.h"

// STUB: to be implemented.
void handleplayer(PartBuffers&) {}
void handleline(PartBuffers&) {}
