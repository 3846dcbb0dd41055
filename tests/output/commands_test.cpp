// The action command builders: their texts, their fillers by slot, and the
// rotation of the remembered directions.
#include "frame/state.h"
#include "output/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/world.h"
#include "output/queue.h"

namespace {

std::vector<std::string> waiting() {
  std::vector<std::string> texts;
  // The ListSize bound keeps the loop inside the array whatever ListEnd says, and an empty text
  // ends it when nothing waits.
  for (int i = output.ListPek; i <= output.ListEnd && i < ListSize && output.List[i].text[0]; i++)
    texts.emplace_back(output.List[i].text);
  return texts;
}

enum Builder { Dash, Kick, Turn, TurnNeck, Catch };

// `second` is used by Kick alone. TurnNeck ignores `slot` and Catch passes `first` as its
// direction.
struct BuildCase {
  const char* name;
  Builder builder;
  int first, second, slot;
  const char* text;  // what messtosend holds afterwards
  std::vector<std::string> queued;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BuilderTest : public testing::TestWithParam<BuildCase> {};

// The text and the queue are checked apart, because a builder writes messtosend even when the slot
// lets nothing into the queue.
TEST_P(BuilderTest, QueuesTextBehindFillers) {
  const BuildCase& c = GetParam();
  resetstate();
  switch (c.builder) {
    case Dash: dash(c.first, c.slot); break;
    case Kick: kick(c.first, c.second, c.slot); break;
    case Turn: turn(c.first, c.slot); break;
    case TurnNeck: turnNeck(c.first); break;
    case Catch: catchball(c.first, c.slot); break;
  }
  EXPECT_STREQ(output.messtosend, c.text);
  EXPECT_EQ(waiting(), c.queued);
}

// Fillers bring the command to the third slot: none from slot 3, one from 2, two from 1. Slot 4
// also gets two, which aims at the third slot of the next cycle, and slots 0 and 5 queue nothing.
// turnNeck takes no slot and adds no filler. In the last case the smallest int has 11 characters;
// the first number is cut to 9 of them and the second to 8, so the text stays bounded.
const BuildCase buildcases[] = {
    {"DashSlot3", Dash, 100, 0, 3, "(dash 100)", {"(dash 100)"}},
    {"DashSlot2", Dash, 100, 0, 2, "(dash 100)", {"NOP", "(dash 100)"}},
    {"DashSlot1", Dash, 100, 0, 1, "(dash 100)", {"NOP", "NOP", "(dash 100)"}},
    {"DashSlot4", Dash, 100, 0, 4, "(dash 100)", {"NOP", "NOP", "(dash 100)"}},
    {"DashSlot0", Dash, 100, 0, 0, "(dash 100)", {}},
    {"DashSlot5", Dash, -30, 0, 5, "(dash -30)", {}},
    {"KickSlot3", Kick, 20, -22, 3, "(kick 20 -22)", {"(kick 20 -22)"}},
    {"KickSlot2", Kick, 100, 45, 2, "(kick 100 45)", {"NOP", "(kick 100 45)"}},
    {"TurnSlot1", Turn, -45, 0, 1, "(turn -45)", {"NOP", "NOP", "(turn -45)"}},
    {"TurnSlot0", Turn, 30, 0, 0, "(turn 30)", {}},
    {"TurnNeckAlone", TurnNeck, 90, 0, 1, "(turn_neck 90)", {"(turn_neck 90)"}},
    {"CatchSlot3", Catch, 0, 0, 3, "(catch 0)", {"(catch 0)"}},
    {"CatchSlot2", Catch, -12, 0, 2, "(catch -12)", {"NOP", "(catch -12)"}},
    {"LongNumbersStayInBuffers",
     Kick,
     -2147483647 - 1,
     -2147483647 - 1,
     3,
     "(kick -21474836 -2147483)",
     {"(kick -21474836 -2147483)"}},
};

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Texts, BuilderTest, testing::ValuesIn(buildcases),
                         [](const testing::TestParamInfo<BuildCase>& info) { return info.param.name; });

// Fillers are counted from the slot alone, not from what already waits: the turn from slot 4
// brings its own two NOPs behind the dash.
TEST(Builders, SecondCommandQueuesBehindTheFirst) {
  resetstate();
  dash(100, 2);
  turn(90, 4);
  EXPECT_EQ(waiting(), (std::vector<std::string>{"NOP", "(dash 100)", "NOP", "NOP", "(turn 90)"}));
}

// Turning by 30 lowers each relative direction by 30 and wraps it: the ball goes from -160 to
// -190, which becomes 170. Flags, goals and lines keep their directions, and so does the ball its
// distance. Slot 0 shows that the rotation does not depend on the command being queued.
TEST(Builders, TurnRotatesBallAndPlayersOnlyEvenWhenNothingIsQueued) {
  resetstate();
  world.Ball.direction = -160;
  world.Ball.distance = 7.5f;
  for (int i = 0; i < 11; i++) {
    world.TeamPlayer[i].direction = 10 * i;
    world.OppPlayer[i].direction = -170 + i;
  }
  world.FlagC.direction = 5;
  world.GoalL.direction = 6;
  world.LineT.direction = 7;
  turn(30, 0);
  EXPECT_EQ(world.Ball.direction, 170);
  EXPECT_FLOAT_EQ(world.Ball.distance, 7.5f);
  for (int i = 0; i < 11; i++) {
    EXPECT_EQ(world.TeamPlayer[i].direction, 10 * i - 30) << i;
    EXPECT_EQ(world.OppPlayer[i].direction, fixangle(-200 + i)) << i;
  }
  EXPECT_EQ(world.FlagC.direction, 5);
  EXPECT_EQ(world.GoalL.direction, 6);
  EXPECT_EQ(world.LineT.direction, 7);
}

// -100 minus 90 is -190, one turn short of 170.
TEST(Builders, TurnplayersTurnsLeftPastTheBack) {
  resetstate();
  world.Ball.direction = -100;
  turnplayers(90);
  EXPECT_EQ(world.Ball.direction, 170);
}

// One full turn at most is added or taken off, so 541 ends at 181, still out of range. Callers
// have to pass angles within 540 of zero. Both 180 and -180 are left as they are.
TEST(Builders, FixangleCorrectsOnceEachWay) {
  const int cases[][2] = {{181, -179}, {-181, 179},  {180, 180}, {-180, -180}, {0, 0},
                          {540, 180},  {-540, -180}, {541, 181}, {-541, -181}, {359, -1}};
  for (const auto& c : cases) EXPECT_EQ(fixangle(c[0]), c[1]) << c[0];
}

}  // namespace
