// Goalie position estimate from the flags seen in this cycle, and the
// situation code the decision acts on.
#pragma once

float deg_to_rad(float degrees);
int golieinfo();
