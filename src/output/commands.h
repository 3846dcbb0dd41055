// Action commands: the five body command texts, padded with "NOP" fillers so
// that they leave in the third send slot of a cycle.
#pragma once

void dash(int power, int slot);
void kick(int power, int direction, int slot);
void turn(int moment, int slot);
void turnNeck(int angle);
// The catch command ("catch" itself is a keyword of the language).
void catchball(int direction, int slot);

// Rotates the remembered directions of ball and players after a turn.
void turnplayers(int angle);

// Brings an angle back into -180..180 by at most one correction each way.
int fixangle(int angle);
