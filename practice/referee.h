// The practice server's referee: play modes, restarts, offside, back passes,
// free-kick faults and drop balls, called by the game at its points of a step.
#pragma once

#include "game.h"

bool in_own_penalty_area(int side, Vec v);

// The play mode lets `side` play the ball: in play, or at a restart of its own
// (also when that side has no players).
bool kick_allowed(const Game& g, int side);
// A restart's taker plays the ball again before anyone else: calls the fault
// and returns true.
bool kick_fault(Game& g, int who);
// After a kick that reached the ball: play goes on and the kicker's team mates
// beyond the line are marked offside.
void kick_taken(Game& g, int who);
// A goalie's catch of a ball a team mate kicked: calls the back pass and returns true.
bool back_pass(Game& g, int who);
void ball_caught(Game& g, int who);

// After the ball and players moved: offside, the ball out of the field, the
// clock and the mode's own time, and the other side kept off a restart.
void referee_step(Game& g, Vec from);
