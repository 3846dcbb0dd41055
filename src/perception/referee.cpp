// Referee events.
#include "perception/referee.h"

// STUB: to be implemented.
void refereeevent(const char*) {}
void getEvent() {}
