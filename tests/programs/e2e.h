// What the end-to-end tests judge the agent's datagrams by: the send slot and
// the cycle in which each one reached the peer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer/peer.h"

inline constexpr const char* FieldInit = "(init tovi(version 6.02))";
inline constexpr const char* GoalieInit = "(init tovi(version 6.02)(goalie))";

// The two programs, each with its init message, an init reply for it and its log.
struct Program {
  const char* name;
  const char* path;
  const char* init;
  const char* reply;
  const char* log;
};
inline void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

inline const Program programs[] = {{"Tovi", TOVI_BIN, FieldInit, "(init l 2 before_kick_off)", "Tovi.log"},
                                   {"Tovig", TOVIG_BIN, GoalieInit, "(init r 1 before_kick_off)", "ToviG.log"}};

inline constexpr double SlotLength = 0.1 / 3;
// The peer stamps a body message before it sends it and each datagram as it
// arrives, so a busy machine can make a datagram seem later, never earlier;
// the agent counts whole microseconds, which may put it 2 microseconds ahead.
inline constexpr double EarlyStamp = 0.000002;
// A busy machine may hold the agent back for a few milliseconds.
inline constexpr double Slack = 0.008;

// The send slot, 1 to 3, that a datagram left in, from its time after the
// body message, in a cycle of 100 ms unless given.
inline int slotof(const Sent& s, double cycle = 0.1) {
  const int slot = 1 + int((s.sincebody + EarlyStamp) / (SlotLength * cycle / 0.1));
  return slot > 3 ? 3 : slot;
}

// Each datagram from the index on as "text@cycle.slot", the cycle counted in
// body messages from the given count of them (1 is the cycle of the next body).
inline std::vector<std::string> landed(const Peer& peer, size_t from, int bodies) {
  std::vector<std::string> out;
  for (size_t i = from; i < peer.sent.size(); i++) {
    const Sent& s = peer.sent[i];
    out.push_back(s.text + "@" + std::to_string(s.bodies - bodies) + "." + std::to_string(slotof(s)));
  }
  return out;
}

// Every datagram from the index on leaves in a send slot: at most three in a
// cycle, the n-th of a cycle not before slot n begins (the loop sleeps between
// its slots), and all before the cycle (100 ms unless given) ends.
inline void expectslots(const Peer& peer, size_t from, double cyclelength = 0.1) {
  const double slot = SlotLength * cyclelength / 0.1;
  int cycle = -1, n = 0;
  for (size_t i = from; i < peer.sent.size(); i++) {
    const Sent& s = peer.sent[i];
    ASSERT_GT(s.bodies, 0) << s.text << " before the first body message";
    n = s.bodies == cycle ? n + 1 : 1;
    cycle = s.bodies;
    EXPECT_LE(n, 3) << s.text << ": a fourth datagram in cycle " << cycle;
    EXPECT_GE(s.sincebody, (n - 1) * slot - EarlyStamp) << s.text << " ahead of its slot";
    EXPECT_LT(s.sincebody, 3 * slot + Slack) << s.text << " after the last slot";
  }
}

// Plays a scene that judges send slots, once, or again (three tries at
// most) while it lands otherwise than expected in a try in which the agent
// or the peer was held back: the agent read a body message late, so its slots
// counted from then, or the peer sent a message late (the peer's `late`). A wrong queue fails every try. `scene(late)`
// plays one try, sets `late` from its peer and returns what landed.
template <class Scene>
std::vector<std::string> judged(const std::vector<std::string>& expected, Scene scene) {
  std::vector<std::string> got;
  for (int attempt = 0; attempt < 3; attempt++) {
    int late = 0;
    got = scene(late);
    if (got == expected || !late) break;
  }
  return got;
}
