// The practice server's parameters: the rules and the physics it plays by,
// the kinds of players, and the parameter messages that report them.
#pragma once

#include <cstdint>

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

// The server settings the parameter messages report besides the constants.
struct ServerSetup {
  int port;
  const char* log_dir;  // "" when it writes no logs
  bool logs;
  bool compression;
  uint64_t seed;
  int step_ms = 100;  // the length of one step
};

constexpr int PlayerTypes = PlayerTypeCount;
constexpr int ParamMessageMax = 8192;

// The parameter messages as the official server sends them: every server
// parameter in its order, the spreads of the player types, and each type.
int build_server_param(const ServerSetup& s, char* buf, int cap);
int build_player_param(const ServerSetup& s, char* buf, int cap);
int build_player_type(int id, char* buf, int cap);
