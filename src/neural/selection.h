// Kick selection: the situation as 44 on/off inputs, one forward pass, and the
// kick of the largest output queued.
#pragma once

struct KickChoice {
  int power;
  int direction;
};

// The kick of network output k (1..14).
const KickChoice& kickofoutput(int k);

// Direction band of a direction in whole degrees: 1..4, or 0 outside.
int directionband(int direction);

void kickball();
