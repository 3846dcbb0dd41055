// Reading what clients send the practice server: the init message to the main
// port and the commands of registered players. Every text comes from the
// network and is checked character by character.
#pragma once

#include "game.h"

struct InitRequest {
  char team[TeamNameMax + 1];
  bool goalie;
  double version;
};

// Parses a datagram sent to the main port. Returns nullptr for a valid init,
// or the error reply to send.
const char* parse_init(const char* text, InitRequest& out);

// Parses the next command at `*text` and moves past it. Returns 1 for a
// command, 0 at the end of the text, -1 for an illegal form.
int parse_command(const char** text, Command& out);
