// World state: everything the agent knows about the game, held in one
// process-wide record, set to its start values by resetstate (frame/state.h).
#pragma once

#include <cmath>

// One seen object (flag, goal, line or player).
struct ObjectInfo {
  int turn = -1;       // `Turn` when last seen; -1 never seen
  float distance = 0;  // metres, as the server wrote it
  int direction = 0;   // whole degrees relative to the body
};

// The ball: the fields of ObjectInfo followed by the two change values.
struct BallInfo {
  int turn = -1;
  float distance = 0;
  int direction = 0;
  float distanceChange = 0;
  int directionChange = 0;
};

constexpr int TextSize = 2048;  // capacity of every message-sized text

// No message of the server carries a whole number beyond this in magnitude.
// Larger ones are held at it as they are read, and turned directions are
// held within it too, so that the sums and differences of a few of them
// that the behaviours compute always stay within int.
constexpr int WholeNumberLimit = 100000000;
constexpr int EventtypeSize = 20;  // 19 characters and the end mark

struct World {
  // Time and identity.
  int Turn = 0;
  int AgentNumber = 0;
  int AgentSide = 0;  // 0 = own half is the left one, 1 = the right one
  char TeamName[60] = "";
  double Kickable_area = 1.085;

  // Body sense, in the order of the body message.
  char ViewQuality[TextSize] = "";
  char ViewWidth[TextSize] = "";
  int Stamina = 0;
  int Effort = 0;
  int AmountOfSpeed = 0;
  int HeadDirection = 0;
  int KickCount = 0;
  int DashCount = 0;
  int TurnCount = 0;
  int SayCount = 0;
  int TurnNeckCount = 0;

  // Ball and players. Player slots start with turn 10 (see initinfo).
  BallInfo Ball;
  ObjectInfo TeamPlayer[11];
  ObjectInfo OppPlayer[11];

  // The 53 flags, the two goals and the four lines.
  ObjectInfo FlagLT, FlagGLT, FlagGLB, FlagLB, FlagPLT, FlagPLC, FlagPLB;
  ObjectInfo FlagCT, FlagC, FlagCB, FlagPRT, FlagPRC, FlagPRB;
  ObjectInfo FlagRT, FlagGRT, FlagGRB, FlagRB;
  ObjectInfo FlagL0, FlagT0, FlagB0, FlagR0;
  ObjectInfo FlagLT10, FlagLT20, FlagLT30, FlagLB10, FlagLB20, FlagLB30;
  ObjectInfo FlagRT10, FlagRT20, FlagRT30, FlagRB10, FlagRB20, FlagRB30;
  ObjectInfo FlagTL10, FlagTL20, FlagTL30, FlagTL40, FlagTL50;
  ObjectInfo FlagTR10, FlagTR20, FlagTR30, FlagTR40, FlagTR50;
  ObjectInfo FlagBL10, FlagBL20, FlagBL30, FlagBL40, FlagBL50;
  ObjectInfo FlagBR10, FlagBR20, FlagBR30, FlagBR40, FlagBR50;
  ObjectInfo GoalL, GoalR;
  ObjectInfo LineL, LineR, LineT, LineB;
  int TopAngle = 0;     // toward the side of line "l t", relative to the body
  int AttackAngle = 0;  // direction of attack, relative to the body; not wrapped

  // Play mode.
  char Event[TextSize] = "";
  char Eventtype[EventtypeSize] = "";
  char Eventside = 0;  // 'l', 'r' or 'u'; zero before the first referee message
  int Eventturn = 0;
  unsigned RefereeCount = 0;  // referee messages heard so far (wraps)

  // Hand-over flags of the decisions.
  int Getsituation = 0;           // 1 kick to judge; 2, 3 the goalie's catch sequence
  int ForceMove = 0;              // 1 while a queued plan must run out
  int GuessBall = 0;              // search turn: below 0 left, otherwise right
  int LastKick = 0;               // network output of the latest kick, 1..14
  unsigned KickRefereeCount = 0;  // RefereeCount when the latest kick was queued
  double golie_x = 0;             // the goalie's estimated position
  double golie_y = 0;
};

extern World world;

// Sighting tests: seen in the visual message of this cycle, or in one of
// the ten cycles before it.
template <class R>
bool seennow(const R& r) {
  return r.turn == world.Turn;
}
template <class R>
bool seenrecently(const R& r) {
  return r.turn >= world.Turn - 10;
}

// A record never seen: turn -1, everything else zero.
ObjectInfo initpoint();

// Creates every object record afresh and sets `Turn` to 0.
void initinfo();

// Distance in metres between two objects as the agent sees them.
double getlength(float d1, int dir1, float d2, int dir2);

template <class A, class B>
double getlength(const A& a, const B& b) {
  return getlength(a.distance, a.direction, b.distance, b.direction);
}
