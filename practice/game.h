// The practice server's whole game state in one plain struct, and joining
// it; the physics of a step is in physics.h, the rules in referee.h.
#pragma once

#include <cstdint>

#include "core/teamname.h"
#include "field.h"
#include "params.h"
#include "playmode.h"

enum CmdKind { CmdMove, CmdTurn, CmdDash, CmdKick, CmdCatch, CmdTurnNeck, CmdKinds };
extern const char* const CmdNames[CmdKinds];

struct Command {
  CmdKind kind;
  double arg[2];
};

// The official state bits of a player as the game log and the monitors show them.
// clang-format off
enum StateBit : unsigned {
  StateStand = 0x1, StateKick = 0x2, StateKickFault = 0x4, StateGoalie = 0x8, StateCatch = 0x10,
  StateCatchFault = 0x20, StateBallToPlayer = 0x40, StateBallCollide = 0x400, StatePlayerCollide = 0x800,
};
// clang-format on

struct Player {
  int side;  // 0 left, 1 right
  int unum;
  bool goalie;
  Vec pos, vel;
  double body;  // absolute, degrees
  double neck;  // relative to the body
  int type;     // into PlayerTypeTable
  double stamina, effort, recovery, capacity;
  int kicks, dashes, turns, necks;  // the counts of the body message
  // Shown in the game log and to monitors: kicks that reached the ball, catches
  // and moves carried out, and the State bits of the latest step.
  int ball_kicks, catches, moves;
  unsigned state;
  int catch_ban;      // steps until the goalie may catch again
  bool offside_mark;  // in an offside position at a team mate's kick
  Vec offside_at;     // where it stood then

  bool body_pending;  // the body command of this step, if any
  Command body_cmd;
  bool neck_pending;
  double neck_moment;
  int body_this_step;  // body commands received in this step

  // Statistics for the closing summary.
  int count[CmdKinds];
  int refused_moves;
  int extra_body;
  int extra_body_placing;  // of those, before a kick-off or after a goal
  int errors;
  int steps;
};

// Where the ball left the field in a step, wholly over a line: over a goal
// line (`cross_y` where it crossed) or a touchline; `end` where it ended the step.
struct BallOut {
  bool goal_line;
  double cross_y;
  Vec end;
};

struct Game {
  Player players[MaxPlayers];
  int nplayers;
  char teams[2][TeamNameMax + 1];
  int nteams;

  Vec ball, ballvel;
  int holder;        // player holding the ball (goalie after a catch), or -1
  double hold_dir;   // where the held ball sits, relative to the holder's body
  int holder_moves;  // moves left to the holder
  int last_touch;    // side that touched the ball last, or -1
  int last_kicker;   // player who kicked the ball last, or -1
  int taker;         // player who took the latest restart, until another touches the ball; or -1
  bool taker_away;   // the ball has left the taker's reach since
  Vec stuck_at;      // where the ball was when it last moved further than BallStuckArea
  int stuck_steps;   // cycles of play since then
  Vec foul_at;       // where the free kick after a called fault is taken
  bool ball_out;     // the ball went out in this step, at `out` (until the step is done)
  BallOut out;

  int cycle;  // the game clock
  Mode mode;
  int mode_side;   // the side a restart belongs to (or that scored)
  int mode_steps;  // steps since the mode began
  int score[2];
  bool second_half;

  int step;  // 100 ms steps since the start, whether or not the clock runs
  int expected;
  int wait_steps;
  int first_join_step, last_join_step;  // -1 before the first player
  bool over;                            // time over was announced

  bool motion_noise;  // noise of movement, turns and kicks (on unless a test turns it off)
  uint64_t rng;

  // Referee words of the latest step, for the caller to announce, each with
  // the cycle it was said in (before or after the clock moved on); the first
  // said_at_commands of them at the players' commands.
  char said[8][24];
  int said_cycle[8];
  int nsaid, said_at_commands;
};

void game_init(Game& g, int start_cycle, int expected, int wait_steps, uint64_t seed);

// Registers a player. Returns its index, or -1 with *error set to the text
// of the error reply.
int game_join(Game& g, const char* team, bool goalie, const char** error);

// The play mode as the referee announces it, e.g. "kick_in_r" or "goal_l_2";
// without `with_score` a goal mode is named as in the init reply, "goal_l".
inline void playmode_name(const Game& g, char* out, int cap, bool with_score = true) {
  playmode_text(g.mode, g.mode_side, g.score[g.mode_side], with_score, out, cap);
}

inline const PlayerType& player_type(const Player& p) { return PlayerTypeTable[p.type]; }
double kickable_distance(const Player& p);  // how near the ball must be for the player to kick it
double game_random(Game& g);                // uniform in [0, 1)
