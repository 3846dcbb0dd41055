// Message dispatch and body sense: recognises each received message by its
// first word and stores what it says in the world state.
#pragma once

#include "core/world.h"
#include "perception/tokenizer.h"

// Scratch buffers of the parsing routines.
struct Perception {
  PartBuffers out = {};
  char com[TextSize] = "";
  char dump[TextSize] = "";
  char dump2[TextSize] = "";
  char dump3[TextSize] = "";
  char pteamname[TextSize] = "";
  bool refusalsaid = false;  // a refusal of the init message was named on standard error
};

extern Perception perception;

// Handles one lower-cased message; returns 1 visual, 2 body, 3 anything else.
int recvmess(const char* text);
