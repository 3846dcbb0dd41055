// Goal-area movement: along the goal line toward the ball, and back to the base point.
#pragma once

void moveupdown();
void movestart();
