// What the game log and the monitors share: the parameter messages of the
// game and one frame of it, in the official server's text forms.
#pragma once

#include <cstdint>

#include "game.h"

// The server settings the parameter messages report.
struct ShowSetup {
  int port;
  const char* log_dir;  // "" when it writes no logs
  bool logs;
  bool compression;
  uint64_t seed;
  int step_ms = 100;  // the length of one step
};

constexpr int PlayerTypes = PlayerTypeCount;
constexpr int ParamMessageMax = 8192;
constexpr int ShowMessageMax = 8192;

int build_server_param(const ShowSetup& s, char* buf, int cap);
int build_player_param(const ShowSetup& s, char* buf, int cap);
int build_player_type(int id, char* buf, int cap);

// The official number of a play mode by its name ("play_on" 3), 0 when unknown.
int playmode_number(const char* name);

// One frame: (show T ((b) ...) ((l 1) ...) ... ((r 11) ...)), all 22 slots.
// Monitor frames of `version` 3 to 5 carry the play mode and the teams
// after the cycle; the game log's (version 0 here) carries neither.
int build_show(const Game& g, int version, char* buf, int cap);

// The name a team goes by in the game log: its own, or "null" for an empty side.
const char* team_or_null(const Game& g, int side);
