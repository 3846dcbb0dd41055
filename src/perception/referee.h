// Referee events: the play mode, its split into type and side, and the
// restarts that send the player back to its kick-off place.
#pragma once

// Handles the play mode word of a referee message (after `Turn` is set).
void refereeevent(const char* word);

// Splits `Event` into `Eventtype` and `Eventside`.
void getEvent();
