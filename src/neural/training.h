// Kick outcome and training: the verdict on the latest kick, and one step of
// backpropagation toward or away from its output.
#pragma once

void kicksituation();
// While a goal is announced no decision runs: with the bandit, the goal judges
// the kick still pending (good for a goal for, bad for an own goal, three steps).
void goalsituation();
void goodkick(double* net, int k);
void badkick(double* net, int k);
