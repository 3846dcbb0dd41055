// The game log (official text format, version 6) and the command log of a
// practice game: written as incomplete.rcg/.rcl, renamed at the end.
#pragma once

#include <climits>
#include <cstdio>
#include <ctime>

#include "game.h"
#include "params.h"
#include "show.h"

struct GameLog {
  bool on;
  char dir[PATH_MAX];
  void* gz;   // the gzip stream of a compressed game log
  FILE* rcg;  // the plain game log
  FILE* rcl;  // the command log
  time_t started;
  time_t result_date;  // the date in the result message: when it started, or the virtual clock's 0
  bool failed;         // a write failed: the logs stay incomplete
  // What the game log holds so far.
  bool shows_begun, shows_over;
  char mode[32];
  char teams[2][TeamNameMax + 1];
  int score[2];
  // The clock of the command log: cycle and steps it has stood still.
  int cycle, stopped;
  char rcg_path[PATH_MAX], rcl_path[PATH_MAX];  // where they are now
};

// Opens incomplete.rcg (or .rcg.gz) and incomplete.rcl in the setup's log
// directory and writes the game log's header. False with a message on
// standard error when it cannot.
bool gamelog_open(GameLog& log, const ServerSetup& setup, const Game& g);

// A datagram of a registered player, as received.
void gamelog_recv(GameLog& log, const Game& g, int who, const char* text);

// After each step: the referee's words, and from the first kick-off to time
// over a frame with the changes of play mode and teams before it.
void gamelog_step(GameLog& log, const Game& g);

// The closing lines, then both files closed and renamed as the official server
// names them. True when both are complete; their paths are in the struct.
bool gamelog_close(GameLog& log, const Game& g);

// The final name of a game log written at `when`: "<YYYYMMDDhhmmss>-<left>_<n>-vs-<right>_<n>"
// (or "-vs-null" without a right team), without the extension.
void gamelog_name(const Game& g, time_t when, char* out, int cap);
