// Helpers of the behaviour tests of both programs: a fresh game in play, the
// queue's waiting texts, and the end of the game in a scratch directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/agent.h"
#include "core/role.h"
#include "core/timing.h"
#include "core/world.h"
#include "frame/state.h"
#include "output/queue.h"

using Texts = std::vector<std::string>;

// Records as after the init reply, cycle `turn`, slot 1 next, full stamina;
// the never-seen player slots (turn 10) are not recent any more.
inline void freshgame(int turn = 100) {
  resetstate();
  initinfo();
  world.Turn = turn;
  world.Stamina = 3500;
  timing.TimeSlot = 1;
}

inline void seeball(float distance, int direction) { world.Ball = BallInfo{world.Turn, distance, direction, 0, 0}; }

inline ObjectInfo seen(float distance, int direction) { return ObjectInfo{world.Turn, distance, direction}; }

// The waiting entries, from ListPek to ListEnd.
inline Texts queued() {
  Texts texts;
  const Output& q = output;
  for (int i = q.ListPek; i <= q.ListEnd && i < ListSize && q.List[i].text[0]; i++) texts.push_back(q.List[i].text);
  return texts;
}

// Texts of a command queued by a builder with slot 1 or 4.
inline Texts afterfillers(const std::string& command) { return {"NOP", "NOP", command}; }

inline Texts operator+(Texts a, const Texts& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A dash, and a turn then a dash, each queued with slot 1 or 4.
inline Texts dashonly(int power) { return afterfillers("(dash " + std::to_string(power) + ")"); }
inline Texts turnanddash(int angle, int power) {
  return afterfillers("(turn " + std::to_string(angle) + ")") + dashonly(power);
}

// Runs `decide` at cycle 6000 in a scratch directory: the process must end
// with status 0 and leave both weight files there.
template <class Decide>
void expectendgame(Decide decide) {
  char dir[] = "/tmp/tovi-endgame-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  world.Turn = 6000;
  EXPECT_EXIT(
      {
        if (chdir(dir) != 0) std::exit(1);
        decide();
        std::exit(2);
      },
      testing::ExitedWithCode(0), "");
  for (const char* name : {"KickNeural1", "KickNeural2"}) {
    const std::string path = std::string(dir) + "/" + name;
    EXPECT_EQ(access(path.c_str(), F_OK), 0) << name;
    std::remove(path.c_str());
  }
  rmdir(dir);
}
