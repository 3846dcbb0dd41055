// Kick-off formation: the table, the placement at the init reply with its
// pauses, and the queued placement after a restart.
#include "frame/state.h"
#include "setplay/formation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "perception/fixtures.h"
#include "support/fakeclock.h"
#include "support/udpsink.h"

namespace {

using namespace perceptiontest;

// Row n - 1 holds the commands for uniform number n, written out here so that the expectations do
// not come from the table under test.
const std::vector<std::vector<std::string>> Formation = {
    {"(move -50 0)", "(turn 0)"},    {"(move -3 0)", "(turn -30)"},   {"(move -3 -20)", "(turn 80)"},
    {"(move -3 20)", "(turn -80)"},  {"(move -20 0)", "(turn 0)"},    {"(move -20 -20)", "(turn 45)"},
    {"(move -20 20)", "(turn -45)"}, {"(move -40 -25)", "(turn 45)"}, {"(move -40 25)", "(turn -45)"},
    {"(move -40 -10)", "(turn 30)"}, {"(move -40 10)", "(turn -30)"},
};

// Number and side are set after the reset, so that it cannot overwrite them.
void agentat(int number, int side) {
  resetstate();
  world.AgentNumber = number;
  world.AgentSide = side;
}

long micros(const timespec& t) { return t.tv_sec * 1000000L + t.tv_nsec / 1000; }

TEST(Formation, TableByUniformNumber) {
  for (int n = 1; n <= 11; n++) {
    const Placement* place = formationplace(n);
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(std::vector<std::string>({place->move, place->turn}), Formation[size_t(n - 1)]) << n;
  }
  // The lowest int is written as a subtraction because 2147483648 does not fit an int, and the
  // list needs one type throughout.
  for (int n : {0, 12, -3, 2147483647, -2147483647 - 1}) EXPECT_EQ(formationplace(n), nullptr) << n;
}

TEST(Initplace, SendsAtOnceWith150MillisecondPauses) {
  UdpSink sink = udpsink_open();
  udpsink_aimlink(sink);
  fakeclock = FakeClock{};
  fakeclock.Active = true;
  // A pause stands between two commands, so three commands take 2 * 150000 = 300000. Number 0 has
  // no place, yet the pause before (turn 180) remains.
  struct Case {
    int number, side;
    long pauses;  // microseconds slept in all
    std::vector<std::string> sent;
  } cases[] = {
      {4, 1, 300000, {"(move -3 20)", "(turn -80)", "(turn 180)"}},
      {1, 0, 150000, {"(move -50 0)", "(turn 0)"}},
      {0, 1, 150000, {"(turn 180)"}},
      {12, 0, 0, {}},
  };
  for (const Case& c : cases) {
    agentat(c.number, c.side);
    // The clock restarts at zero for each case, so its reading afterwards is the sum of that
    // case's sleeps; -1 shows that none happened.
    fakeclock.Now = timespec{};
    fakeclock.LastSleep = -1;
    initplace();
    EXPECT_EQ(micros(fakeclock.Now), c.pauses) << c.number;
    EXPECT_EQ(fakeclock.LastSleep, c.pauses ? 150000 : -1) << c.number;
    EXPECT_EQ(udpsink_drain(sink), c.sent) << c.number;
    EXPECT_EQ(output.ListEnd, 0);
    EXPECT_EQ(output.List[0].text[0], '\0');  // nothing goes through the queue
  }
  // The clock is shared by the whole test program, so it must be real again for the tests that
  // follow.
  fakeclock = FakeClock{};
  udpsink_close(sink);
}

// In the queue two NOP entries take the place of each pause, also before a lone (turn 180). Side 1
// with number 4 thus gives 3 commands and 4 NOPs, seven entries.
TEST(Replace, QueuesOneCommandPerCycle) {
  struct Case {
    int number, side;
    std::vector<std::string> queue;
  } cases[] = {
      {10, 0, {"(move -40 -10)", "NOP", "NOP", "(turn 30)"}},
      {1, 0, {"(move -50 0)", "NOP", "NOP", "(turn 0)"}},
      {4, 1, {"(move -3 20)", "NOP", "NOP", "(turn -80)", "NOP", "NOP", "(turn 180)"}},
      {0, 1, {"NOP", "NOP", "(turn 180)"}},
      {12, 0, {}},
  };
  for (const Case& c : cases) {
    agentat(c.number, c.side);
    replace();
    EXPECT_EQ(queued(), c.queue) << c.number;
  }
}

}  // namespace
