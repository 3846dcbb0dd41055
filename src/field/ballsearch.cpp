// Ball search and approach.
#include "field/ballsearch.h"

// STUB: to be implemented.
int findball() { return 0; }
int closest_ball() { return 0; }
int playerbetween(int, float) { return 0; }
void gotoball() {}
int getpower() { return 0; }
