// The physics of the practice server: the players' commands for the coming
// step, and the step itself (commands carried out, everything moved, the
// referee told what happened).
#pragma once

#include "game.h"

// Takes one command of a player for the coming step. Returns a warning text
// to send back, or nullptr.
const char* game_command(Game& g, int who, const Command& c);

// Runs one 100 ms step: commands, movement, referee, clock.
void game_step(Game& g);
