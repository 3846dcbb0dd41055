// The closing summary of a game: one set of figures, written as text lines
// on standard output for people and as JSON for the launchers and the
// benchmarks.
#pragma once

#include <cstdio>

#include "game.h"
#include "gamelog.h"

struct SummaryPlayer {
  const char* team;
  int unum;
  char side;  // 'l' or 'r'
  bool goalie;
  int steps;  // since it joined
  int count[CmdKinds];
  int errors, refused_moves, extra_body, extra_body_placing;
};

struct Summary {
  int score[2];
  int cycle;
  double cpu_s, wall_s;  // the server's own CPU time, and the wall time of the game
  const char* game_log;  // the logs' paths, or nullptr when they were not completed
  const char* command_log;
  SummaryPlayer players[MaxPlayers];
  int nplayers;
};

// The server's own CPU time so far, in seconds.
double server_cpu_s();

// The figures of the game now. `logs_whole`: the game log and the command log
// were completed (their paths are in `log`).
Summary summary_of(const Game& g, const GameLog& log, bool logs_whole, double wall_s);

// "summary ..." lines: one per player, the score, the server's CPU time.
void summary_print(const Summary& sum, FILE* out);
// "summary game-log PATH" and "summary command-log PATH", when the logs are whole.
void summary_print_logs(const Summary& sum, FILE* out);

// Writes the summary to `path` through a temporary file renamed over it;
// false (with a line on standard error) when it could not be written whole.
bool summary_write_json(const Summary& sum, const char* path);
