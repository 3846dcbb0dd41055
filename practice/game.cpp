// The practice server's game state: a fresh game and the players joining it.
#include "game.h"

#include <cstdio>
#include <cstring>

#include "random.h"

// Indexed by CmdKind, so the names must stay in the order of that enum.
const char* const CmdNames[CmdKinds] = {"move", "turn", "dash", "kick", "catch", "turn_neck"};

double kickable_distance(const Player& p) {
  const PlayerType& t = player_type(p);
  return t.size + BallSize + t.kickable_margin;
}

double game_random(Game& g) { return random_uniform(g.rng); }

void game_init(Game& g, int start_cycle, int expected, int wait_steps, uint64_t seed) {
  // Zero is the right start for whatever is not set below. Player and side indexes need -1 for
  // "none", because 0 is a valid one.
  std::memset(&g, 0, sizeof g);
  g.holder = -1;
  g.last_touch = -1;
  g.last_kicker = g.taker = -1;
  g.cycle = start_cycle;
  g.mode = BeforeKickOff;
  g.expected = expected;
  g.wait_steps = wait_steps;
  g.first_join_step = g.last_join_step = -1;
  g.motion_noise = true;
  // A zero seed is replaced, so the generator's state never starts at zero.
  g.rng = seed ? seed : 0x9e3779b97f4a7c15ULL;
}

int game_join(Game& g, const char* team, bool goalie, const char** error) {
  int side = -1;
  for (int t = 0; t < g.nteams; ++t)
    if (std::strcmp(g.teams[t], team) == 0) side = t;
  if (side < 0) {
    if (g.nteams == 2) {
      *error = "(error no_more_team)";
      return -1;
    }
    // The first team to join gets side 0, the left, and the second side 1.
    side = g.nteams++;
    std::snprintf(g.teams[side], sizeof g.teams[side], "%s", team);
  }
  // The count of members already on the side also gives the newcomer's number: with three there,
  // it becomes 4.
  int members = 0;
  bool has_goalie = false;
  for (int i = 0; i < g.nplayers; ++i)
    if (g.players[i].side == side) {
      ++members;
      has_goalie |= g.players[i].goalie;
    }
  if (members == TeamSize || (goalie && has_goalie) || g.nplayers == MaxPlayers) {
    *error = "(error no_more_player_or_goalie_or_illegal_client_version)";
    return -1;
  }
  const int who = g.nplayers++;
  Player& p = g.players[who];
  std::memset(&p, 0, sizeof p);
  p.side = side;
  p.unum = members + 1;
  p.goalie = goalie;
  // Off the field by the touchline until the player moves itself.
  p.pos = side == 0 ? Vec{-3.0 * p.unum, -PitchHalfWidth - 3} : Vec{3.0 * p.unum, PitchHalfWidth + 3};
  // Types go round by number, so players with the same number on both sides share a type.
  p.type = (p.unum - 1) % PlayerTypeCount;
  p.stamina = StaminaMax;
  // Needs p.type, which player_type looks up, to be set first.
  p.effort = player_type(p).effort_max;
  p.recovery = 1;
  p.capacity = StaminaCapacity;
  // Tested against -1, not 0, since a player may join at step 0.
  if (g.first_join_step < 0) g.first_join_step = g.step;
  g.last_join_step = g.step;
  return who;
}
