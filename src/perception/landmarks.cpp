// Landmarks.
#include "perception/landmarks.h"

// STUB: to be implemented.
void handleflag(PartBuffers&) {}
ObjectInfo* findflag(const char*) { return nullptr; }
