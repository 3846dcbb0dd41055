// Ball search and approach, shared by both programs.
#pragma once

int findball();
int closest_ball();
int playerbetween(int dir, float dist);
void gotoball();
int getpower();
