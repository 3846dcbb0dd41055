// The practice server's whole game state in one plain struct, and the
// operations on it: joining, taking commands, stepping one 100 ms cycle.
#pragma once

#include <cstdint>

#include "core/teamname.h"
#include "field.h"

constexpr int TeamSize = 11;
constexpr int MaxPlayers = 2 * TeamSize;

constexpr int HalfTimeCycle = 3000;
constexpr int FullTimeCycle = 6000;
constexpr int GoalPauseSteps = 51;      // after the step of a goal, until the kick-off
constexpr int HalfTimeSteps = 99;       // after the step of half time, until the kick-off
constexpr int FoulPauseSteps = 30;      // after a fault is called, until the free kick
constexpr int PlacementSteps = 10;      // between the last expected player and the kick-off
constexpr int DropBallSteps = 100;      // a restart not taken by then becomes a drop ball
constexpr double BallStuckArea = 3;     // a ball that stays this close for DropBallSteps is dropped
constexpr double KickOffMargin = 9.15;  // the other side keeps this far from a restart
constexpr int GoalieHeldMoves = 2;
constexpr int CatchBanSteps = 5;     // after a catch, until the goalie may catch again
constexpr double OffsideArea = 2.5;  // an offside player this near the ball is called

// Physics of the official defaults.
constexpr double PlayerDecay = 0.4;
constexpr double PlayerSpeedMax = 1.05;
constexpr double PlayerAccelMax = 1;
constexpr double PlayerRand = 0.1;
constexpr double DashPowerRate = 0.006;
constexpr double SideDashRate = 0.4;
constexpr double BackDashRate = 0.7;
constexpr double StaminaMax = 8000;
constexpr double StaminaCapacity = 130600;
constexpr double StaminaRecovery = 45;
constexpr double ExtraStamina = 50;
constexpr double EffortDecThr = 0.3, EffortDec = 0.005, EffortIncThr = 0.6, EffortInc = 0.01;
constexpr double RecoverDecThr = 0.3, RecoverDec = 0.002, RecoverMin = 0.5;
constexpr double InertiaMoment = 5;
constexpr double NeckMax = 90;
constexpr double BallDecay = 0.94;
constexpr double BallRand = 0.05;
constexpr double BallSpeedMax = 3;
constexpr double BallAccelMax = 2.7;
constexpr double KickPowerRate = 0.027;
constexpr double KickRand = 0.1;
constexpr double PlayerSize = 0.3;
constexpr double BallSize = 0.085;
constexpr double KickableMargin = 0.7;
constexpr double CatchLength = 1.2;
constexpr double CatchHalfWidth = 0.5;

// A kind of player: the default (0) and the heterogeneous kinds the official
// server drew for its recorded whole game. Player n of a team plays kind n - 1.
struct PlayerType {
  double speed_max, stamina_inc_max, decay, inertia_moment, dash_power_rate, size, kickable_margin, kick_rand,
      extra_stamina, effort_max, effort_min, catch_stretch;
};
constexpr int PlayerTypeCount = 18;
extern const PlayerType PlayerTypeTable[PlayerTypeCount];
constexpr double HeldBallDistance = 0.5;
constexpr double ViewHalfAngle = 45;
constexpr double CloseDistance = 3;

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

// clang-format off
enum Mode {
  BeforeKickOff, KickOff, PlayOn, KickIn, CornerKick, GoalKick, FreeKick, AfterGoal, TimeOver,
  IndirectFreeKick,
  FreeKickFault, BackPass, Offside, CatchFault,  // the side that erred; a free kick to the other follows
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

// Takes one command of a player for the coming step. Returns a warning text
// to send back, or nullptr.
const char* game_command(Game& g, int who, const Command& c);

// Runs one 100 ms step: commands, movement, referee, clock.
void game_step(Game& g);

// The play mode as the referee announces it, e.g. "kick_in_r" or "goal_l_2";
// without `with_score` a goal mode is named as in the init reply, "goal_l".
void playmode_name(const Game& g, char* out, int cap, bool with_score = true);

bool game_can_move(const Game& g, int who);
double kickable_distance(const Player& p);  // how near the ball must be for the player to kick it
double game_random(Game& g);                // uniform in [0, 1)
