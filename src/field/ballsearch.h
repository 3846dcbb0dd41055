// Ball search and approach, shared by both programs.
#pragma once

#include "core/world.h"

// A player record seen in this cycle or in one of the ten before it.
inline bool recent(const ObjectInfo& player) { return player.turn >= world.Turn - 10; }

int findball();
int closest_ball();
int playerbetween(int dir, float dist);
void gotoball();
int getpower();
