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

// A monitor's greeting to the main port, "(dispinit version N)": returns N
// for a version the server serves (3 to 5), 0 when the text is no greeting
// of a monitor, -1 for one of another version or form.
int parse_dispinit(const char* text);

// What a monitor may send afterwards: true for "(dispbye)", the goodbye.
bool parse_dispbye(const char* text);

// A received text for a log line: at most cap - 1 bytes, control characters
// (a line end inside) as '?'.
void printable(const char* text, char* out, int cap);

// Parses the next command at `*text` and moves past it. Returns 1 for a
// command, 0 at the end of the text, -1 for an illegal form.
int parse_command(const char** text, Command& out);
