// Messages the practice server sends to a player, built from the game state
// alone: the visual and body messages and the referee's announcements.
#pragma once

#include <cstdint>

#include "game.h"
#include "text.h"

// The visual message player `who` receives. With `dice` 0 everything is
// deterministic: players keep their number up to 30 m and their team up to
// 50 m, change values come within 20 m. Any other value seeds the random
// choices inside those bands (change values then by chance up to 40 m), and
// distances come in steps that grow with the distance.
int build_see(const Game& g, int who, uint64_t dice, char* buf, int cap);

int build_sense_body(const Game& g, int who, char* buf, int cap);

// A referee word as the players hear it, with the cycle it was said in.
int build_hear_referee(int cycle, const char* word, char* buf, int cap);
