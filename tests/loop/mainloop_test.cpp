// The slot check on a clock held still: which slot is served or late at
// which elapsed time, how long it sleeps, and the wrap over a whole second.
#include "core/timing.h"
#include "frame/state.h"
#include "loop/mainloop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/agent.h"
#include "core/link.h"
#include "output/commands.h"
#include "output/queue.h"
#include "support/fakeclock.h"
#include "support/udpsink.h"

namespace {

struct SlotCase {
  const char* name;
  int slot;
  long bodyns;  // nanoseconds of the body message's stamp
  long nowns;   // nanoseconds of the clock at the idle moment
  bool sent;
  const char* logged;
  long sleep;  // -1 no sleep
  int next;
};
void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

class SlotCheckTest : public testing::TestWithParam<SlotCase> {
 protected:
  void SetUp() override {
    resetstate();
    sink = udpsink_open();
    udpsink_aimlink(sink);
    ASSERT_EQ(pipe2(logpipe, O_NONBLOCK), 0);
    agent.Logfile = logpipe[1];
  }
  void TearDown() override {
    fakeclock = FakeClock{};
    agent.Logfile = -1;
    close(logpipe[0]);
    close(logpipe[1]);
    udpsink_close(sink);
  }
  std::string logged() {
    char text[256];
    ssize_t n = read(logpipe[0], text, sizeof text);
    return n > 0 ? std::string(text, size_t(n)) : std::string();
  }
  UdpSink sink;
  int logpipe[2];
};

TEST_P(SlotCheckTest, ServesOrDropsOneEntry) {
  const SlotCase& c = GetParam();
  addmess_list("(dash 100)");
  addmess_list("(turn 30)");
  timing.TimeSlot = c.slot;
  timing.SenseRec_time = {1000, c.bodyns};
  fakeclock = FakeClock{true, {1001, c.nowns}, -1};
  slotcheck();
  EXPECT_EQ(udpsink_drain(sink), c.sent ? std::vector<std::string>{"(dash 100)"} : std::vector<std::string>{});
  EXPECT_EQ(logged(), c.logged);
  EXPECT_EQ(fakeclock.LastSleep, c.sleep);
  EXPECT_EQ(timing.TimeSlot, c.next);
  // Served or late, the entry has left; untouched in slots 0 and 4.
  EXPECT_EQ(output.ListPek, c.slot >= 1 && c.slot <= 3 ? 1 : 0);
}

const long B = 500000000;  // a body message in the middle of a second
const SlotCase slotcases[] = {
    {"Slot1AtOnce", 1, B, B + 1000000, true, "", 32333, 2},
    {"Slot1LastMoment", 1, B, B + 33332000, true, "", 1, 2},
    {"Slot1Late", 1, B, B + 33333000, false, "Missed slot 1\n", -1, 2},
    {"Slot1SubMicrosecondsIgnored", 1, B + 999, B + 33332999, true, "", 1, 2},
    {"Slot2LastMoment", 2, B, B + 66665000, true, "", 1, 3},
    {"Slot2Late", 2, B, B + 66666000, false, "Missed slot 2\n", -1, 3},
    {"Slot3LastMoment", 3, B, B + 99998000, true, "", -1, 4},
    {"Slot3Late", 3, B, B + 99999000, false, "Missed slot 3\n", -1, 4},
    {"Slot3VeryLate", 3, B, B + 400000000, false, "Missed slot 3\n", -1, 4},
    {"WrapOverASecond", 1, 999990000, 20000000, true, "", 13323, 2},
    {"WrapLate", 2, 999990000, 66660000, false, "Missed slot 2\n", -1, 3},
    {"BeforeFirstBody", 0, 0, B, false, "", -1, 0},
    {"AllSlotsUsed", 4, B, B + 50000000, false, "", -1, 4},
};

INSTANTIATE_TEST_SUITE_P(Elapsed, SlotCheckTest, testing::ValuesIn(slotcases),
                         [](const testing::TestParamInfo<SlotCase>& info) { return info.param.name; });

TEST_F(SlotCheckTest, ThreeSlotsOfOneCycleOnTime) {
  dash(100, 1);  // NOP, NOP, command: leaves in slot 3
  timing.TimeSlot = 1;
  timing.SenseRec_time = {1000, B};
  fakeclock = FakeClock{true, {1000, B + 1000000}, -1};
  for (int i = 0; i < 3; i++) {
    slotcheck();
    EXPECT_EQ(udpsink_drain(sink).size(), i == 2 ? 1u : 0u) << "slot " << i + 1;
    fakeclock.Now.tv_nsec += 1000000;  // the idle wait after each sleep
  }
  EXPECT_EQ(fakeclock.Now.tv_nsec, B + 66666000 + 2000000);
  EXPECT_EQ(timing.TimeSlot, 4);
  EXPECT_EQ(logged(), "");
}

}  // namespace
