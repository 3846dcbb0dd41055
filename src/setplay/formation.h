// Kick-off formation: the place of every uniform number, taken at the init
// reply and after goals, half time, kick-ins and corner kicks.
#pragma once

struct Placement {
  const char* move;
  const char* turn;
};

// Move and turn of uniform number n (1..11), or null outside 1..11.
const Placement* formationplace(int n);

// At the init reply: sends the placement directly, pausing between commands.
void initplace();

// After a restart: queues the placement, one command per cycle.
void replace();
