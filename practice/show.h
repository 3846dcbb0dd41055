// One frame of the game in the official server's text form, for the game log
// and the monitors.
#pragma once

#include "game.h"

constexpr int ShowMessageMax = 8192;

// One frame: (show T ((b) ...) ((l 1) ...) ... ((r 11) ...)), all 22 slots.
// Monitor frames of `version` 3 to 5 carry the play mode and the teams
// after the cycle; the game log's (version 0 here) carries neither.
int build_show(const Game& g, int version, char* buf, int cap);

// The name a team goes by in the game log: its own, or "null" for an empty side.
const char* team_or_null(const Game& g, int side);
