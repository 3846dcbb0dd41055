// Kick outcome and training: the verdict on the latest kick, and one step of
// backpropagation toward or away from its output.
#pragma once

void kicksituation();
void goodkick(double* net, int k);
void badkick(double* net, int k);
