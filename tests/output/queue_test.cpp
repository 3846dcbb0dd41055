// The command queue: what each served or late slot sends, and where the
// indices and ForceMove stand afterwards.
#include "frame/state.h"
#include "output/queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/link.h"
#include "support/udpsink.h"

namespace {

// One step of a queue scenario: "+TEXT" adds TEXT, "s" serves a slot
// (sendmess_list), "r" drops one (removemess_list), "n" empties the queue
// (new_list), "fill" writes old texts into entries 1..99, "end99" fills the
// queue so that ListEnd stands at 99 with entries waiting from 95 on.
struct QueueCase {
  // After the steps, `pek` is the index of the next entry to serve and `end` that of the last one
  // added, so `pek` is `end` + 1 once the last entry is served.
  const char* name;
  std::vector<std::string> steps;
  std::vector<std::string> sent;
  int pek, end, forcemove;
};
void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }

class QueueTest : public testing::TestWithParam<QueueCase> {
 protected:
  void SetUp() override {
    resetstate();
    sink = udpsink_open();
    udpsink_aimlink(sink);
  }
  void TearDown() override { udpsink_close(sink); }
  UdpSink sink;
};

// Steps run in the order given. FAIL leaves just this function, so an unknown step marks the test
// failed while the later steps still run.
void run(const std::string& step) {
  if (step[0] == '+') {
    // Skips the plus sign; the rest of the step is the command text.
    addmess_list(step.c_str() + 1);
  } else if (step == "s") {
    sendmess_list();
  } else if (step == "r") {
    removemess_list();
  } else if (step == "n") {
    new_list();
  } else if (step == "fill") {
    for (int i = 1; i < ListSize; i++) snprintf(output.List[i].text, sizeof output.List[i].text, "(old %d)", i);
  } else if (step == "end99") {
    // Fills all ListSize entries, then drops the first 95, which leaves 95 to 99 waiting and no
    // room behind them.
    for (int i = 0; i < ListSize; i++) addmess_list("(early)");
    for (int i = 0; i < 95; i++) removemess_list();
  } else {
    FAIL() << "unknown step " << step;
  }
}

TEST_P(QueueTest, SendsOnlyWhatWaitsInOrder) {
  const QueueCase& c = GetParam();
  // Set beforehand, so that a 0 at the end shows that the queue cleared it.
  world.ForceMove = 1;
  for (const std::string& step : c.steps) run(step);
  EXPECT_EQ(udpsink_drain(sink), c.sent);
  EXPECT_EQ(output.ListPek, c.pek);
  EXPECT_EQ(output.ListEnd, c.end);
  EXPECT_EQ(world.ForceMove, c.forcemove);
}

// A NOP uses up a slot but sends no datagram. Serving the last entry clears ForceMove, as does
// serving an idle queue, which also sets both indices back to 0. Dropping the last entry moves
// ListPek but leaves ForceMove at 1. An add to a full queue starts again at entry 0 and gives up
// what was waiting: after end99, "(late)" is sent and the five "(early)" entries are not. Drops
// beyond the last entry do no harm to the next add, which also lands at entry 0.
const QueueCase queuecases[] = {
    {"OneCommand", {"+(dash 100)", "s"}, {"(dash 100)"}, 1, 0, 0},
    {"FillersTakeSlots", {"+NOP", "+NOP", "+(turn 30)", "s", "s"}, {}, 2, 2, 1},
    {"FillersThenCommand", {"+NOP", "+NOP", "+(turn 30)", "s", "s", "s"}, {"(turn 30)"}, 3, 2, 0},
    {"IdleSendResets", {"s"}, {}, 0, 0, 0},
    {"IdleAfterLastSent", {"+(dash 1)", "s", "s", "s"}, {"(dash 1)"}, 0, 0, 0},
    {"AddBehindWaiting",
     {"+(dash 1)", "+(dash 2)", "s", "+(dash 3)", "s", "s"},
     {"(dash 1)", "(dash 2)", "(dash 3)"},
     3,
     2,
     0},
    {"DropWaitingFiller", {"+NOP", "+(kick 20 -22)", "r", "s"}, {"(kick 20 -22)"}, 2, 1, 0},
    {"DropWaitingCommand", {"+(dash 1)", "+(dash 2)", "r", "s"}, {"(dash 2)"}, 2, 1, 0},
    {"DropDoesNotEndThePlan", {"+(dash 1)", "r"}, {}, 1, 0, 1},
    {"DropOnIdleThenAdd", {"r", "r", "+(dash 5)", "s"}, {"(dash 5)"}, 1, 0, 0},
    {"NewListForgetsOldTexts", {"fill", "+(dash 1)", "n", "s", "s"}, {}, 0, 0, 0},
    {"FullQueueRestartsAtZero", {"end99", "+(late)", "s", "s"}, {"(late)"}, 0, 0, 0},
    {"DropPastTheLastEntry", {"end99", "r", "r", "r", "r", "r", "r", "r", "+(dash 9)", "s"}, {"(dash 9)"}, 1, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Steps, QueueTest, testing::ValuesIn(queuecases),
                         [](const testing::TestParamInfo<QueueCase>& info) { return info.param.name; });

// Sets the indices by hand to the state after the last entry was served: ListPek at 100, one past
// the array, and ListEnd at 99. No sink is needed, since a drop sends nothing.
TEST(QueueBounds, DropPastEntry99TouchesNothingOutside) {
  output = Output{};
  output.ListPek = ListSize;
  output.ListEnd = ListSize - 1;
  snprintf(output.List[ListSize - 1].text, sizeof output.List[0].text, "(kept)");
  removemess_list();
  EXPECT_STREQ(output.List[ListSize - 1].text, "(kept)");
  // ListPek may stay or move on, but must not come back into the array, where the old text would
  // count as waiting again.
  EXPECT_GE(output.ListPek, ListSize);
}

}  // namespace
