// Landmarks: the 53 flag records found by the server's name.
#pragma once

#include "perception/tokenizer.h"

// Stores the sighting of the flag whose name is the whole head out[0].
void handleflag(PartBuffers& out);

// The flag record of a server name ("f c t"), or null.
ObjectInfo* findflag(const char* name);
