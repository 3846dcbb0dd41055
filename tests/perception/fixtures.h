// Real server datagrams for the perception tests, and a fresh agent state.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/agent.h"
#include "core/timing.h"
#include "core/role.h"
#include "core/world.h"
#include "frame/state.h"
#include "output/queue.h"
#include "perception/dispatch.h"

// Helpers of the perception and set play tests, apart from those of other tests.
namespace perceptiontest {

// Every datagram of a fixture file, lower-cased as the agent receives it.
inline std::vector<std::string> fixturelines(const char* file) {
  std::ifstream in(std::string(TOVI_FIXTURES) + "/" + file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    strlwr(line.data());
    lines.push_back(line);
  }
  return lines;
}

// Every fixture file of server datagrams.
// clang-format off
inline const char* const FixtureFiles[] = {
    "errors.txt",           "hear-coach.txt",         "hear-players.txt",
    "hear-referee-halves.txt", "hear-referee.txt",    "init-errors.txt",
    "init-replies.txt",     "see-before-kick-off.txt", "see-play.txt",
    "see-view-modes.txt",   "sense-body.txt",         "stream-left-player.txt",
    "stream-right-goalie.txt"};
// clang-format on

// The texts waiting in the command queue, in order.
inline std::vector<std::string> queued() {
  std::vector<std::string> texts;
  for (int i = output.ListPek; i <= output.ListEnd && i < ListSize && output.List[i].text[0]; i++)
    texts.push_back(output.List[i].text);
  return texts;
}

// The state of a field player of team tovi right after its init reply.
inline void freshagent(int number = 2, int side = 0) {
  resetstate();
  role = FieldPlayerRole;
  std::snprintf(world.TeamName, sizeof world.TeamName, "tovi");
  initinfo();
  world.AgentNumber = number;
  world.AgentSide = side;
}

// The 53 flag records of the world state, by member name.
// clang-format off
#define TOVI_FLAGS(X)                                                                                              \
  X(FlagLT) X(FlagGLT) X(FlagGLB) X(FlagLB) X(FlagPLT) X(FlagPLC) X(FlagPLB) X(FlagCT) X(FlagC) X(FlagCB)          \
  X(FlagPRT) X(FlagPRC) X(FlagPRB) X(FlagRT) X(FlagGRT) X(FlagGRB) X(FlagRB) X(FlagL0) X(FlagT0) X(FlagB0)         \
  X(FlagR0) X(FlagLT10) X(FlagLT20) X(FlagLT30) X(FlagLB10) X(FlagLB20) X(FlagLB30) X(FlagRT10) X(FlagRT20)        \
  X(FlagRT30) X(FlagRB10) X(FlagRB20) X(FlagRB30) X(FlagTL10) X(FlagTL20) X(FlagTL30) X(FlagTL40) X(FlagTL50)     \
  X(FlagTR10) X(FlagTR20) X(FlagTR30) X(FlagTR40) X(FlagTR50) X(FlagBL10) X(FlagBL20) X(FlagBL30) X(FlagBL40)     \
  X(FlagBL50) X(FlagBR10) X(FlagBR20) X(FlagBR30) X(FlagBR40) X(FlagBR50)
// clang-format on

inline std::string record(const char* name, const ObjectInfo& o) {
  char text[128];
  std::snprintf(text, sizeof text, "%s %d %.9g %d\n", name, o.turn, double(o.distance), o.direction);
  return text;
}

// Everything perception may write, except `Turn`, as one text for comparisons.
inline std::string perceived() {
  const World& w = world;
  std::string s;
  // clang-format off
#define TOVI_RECORD(name) s += record(#name, w.name);
  TOVI_FLAGS(TOVI_RECORD)
  TOVI_RECORD(GoalL) TOVI_RECORD(GoalR) TOVI_RECORD(LineL) TOVI_RECORD(LineR) TOVI_RECORD(LineT) TOVI_RECORD(LineB)
#undef TOVI_RECORD
      // clang-format on
      for (int i = 0; i < 11; i++) s += record("team", w.TeamPlayer[i]) + record("opp", w.OppPlayer[i]);
  char text[256];
  std::snprintf(text, sizeof text,
                "ball %d %.9g %d %.9g %d\nangles %d %d\nagent %d %d\nbody %d %d %d %d %d %d %d %d %d\n", w.Ball.turn,
                double(w.Ball.distance), w.Ball.direction, double(w.Ball.distanceChange), w.Ball.directionChange,
                w.TopAngle, w.AttackAngle, w.AgentNumber, w.AgentSide, w.Stamina, w.Effort, w.AmountOfSpeed,
                w.HeadDirection, w.KickCount, w.DashCount, w.TurnCount, w.SayCount, w.TurnNeckCount);
  s += text;
  std::snprintf(text, sizeof text, "|%d|%d\nqueue %d %d ", w.Eventside, w.Eventturn, output.ListPek, output.ListEnd);
  return s + "view " + w.ViewQuality + " " + w.ViewWidth + "\nevent " + w.Event + "|" + w.Eventtype + text +
         output.List[0].text + "\n";
}

}  // namespace perceptiontest
