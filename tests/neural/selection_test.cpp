// Kick selection: the 44 inputs at the edges of their bands, the choice of the
// largest output and the kick it queues.
#include "frame/state.h"
#include "neural/selection.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/timing.h"
#include "core/world.h"
#include "neural/network.h"
#include "output/queue.h"

namespace {

// A turn of 0 is 100 cycles old here, far past the 10 cycles for which a player sighting still
// counts, and an age of 11 still gives a positive turn, 89.
constexpr int Now = 100;

// Table tests call SetUp again for each case, so a player or landmark placed by one case cannot
// switch on an input in the next.
struct SelectionTest : testing::Test {
  double* net = neural.KickNeural;
  void SetUp() override {
    resetstate();
    world.Turn = Now;
    // Every player slot stale unless a test places someone in it.
    for (int i = 0; i < 11; i++) world.TeamPlayer[i].turn = world.OppPlayer[i].turn = 0;
  }

  // The inputs that are on after a kick.
  std::set<int> inputs() {
    kickball();
    std::set<int> on;
    // An input has to be exactly 0 or 1. Any other value is reported with its number, and the loop
    // goes on because EXPECT_EQ does not abort.
    for (int i = 1; i <= 44; i++)
      if (net[i] == 1.0)
        on.insert(i);
      else
        EXPECT_EQ(net[i], 0.0) << i;
    return on;
  }

  std::vector<std::string> queued() {
    std::vector<std::string> texts;
    // ListPek and ListEnd are both 0 for an idle queue as well as for one with a single entry, so
    // the empty text is what tells the two apart.
    for (int i = output.ListPek; i <= output.ListEnd && output.List[i].text[0]; i++)
      texts.push_back(output.List[i].text);
    return texts;
  }
};

// AttackAngle 0 lies in band 3, so input 17 is on in every case below.
constexpr int Attack = 17;

struct Sighting {
  bool opponent;
  float distance;
  int direction;
  int age;    // cycles since the player was seen
  int input;  // the input it sets, 0 for none
};

// Directions split at -90, -45, 0, 45 and 90, the lower edge belonging to the band: -45 gives
// input 1, -46 gives 2. Opponent distances split at 2.17, 8 and 16, with four inputs per ring, so
// 16.0 m at 45 degrees gives 12. An opponent nearer than 2.17 m sets 13 in whatever direction, one
// further off outside the bands sets 14. Team mates use the same numbers plus 27, but have no
// input for being near: 1.0 m at 0 degrees gives 30, and at 150 degrees 40.
TEST_F(SelectionTest, PlayersSetTheInputOfTheirBandAndDistance) {
  const Sighting cases[] = {
      {true, 1.0f, 150, 0, 13},   {true, 3.0f, 150, 0, 14},   {true, 3.0f, -30, 0, 1},   {true, 8.0f, -30, 0, 5},
      {true, 20.0f, 60, 0, 12},   {true, 2.17f, 10, 0, 3},    {true, 2.16f, 10, 0, 13},  {true, 2.16f, -120, 0, 13},
      {true, 7.99f, -90, 0, 2},   {true, 15.99f, 44, 0, 7},   {true, 16.0f, 45, 0, 12},  {true, 5.0f, -45, 0, 1},
      {true, 5.0f, -46, 0, 2},    {true, 5.0f, -91, 0, 14},   {true, 5.0f, 90, 0, 14},   {true, 5.0f, -1, 0, 1},
      {true, 5.0f, 0, 0, 3},      {true, 5.0f, 89, 0, 4},     {true, 3.0f, -30, 10, 1},  {true, 3.0f, -30, 11, 0},
      {false, 5.0f, -90, 0, 29},  {false, 5.0f, 90, 0, 40},   {false, 30.0f, 0, 0, 38},  {false, 1.0f, 0, 0, 30},
      {false, 1.0f, 150, 0, 40},  {false, 50.0f, 180, 0, 40}, {false, 16.0f, -1, 0, 36}, {false, 8.0f, 89, 0, 35},
      {false, 5.0f, -30, 10, 28}, {false, 5.0f, -30, 11, 0},
  };
  for (const Sighting& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.opponent ? "opponent " : "team mate ") << c.distance << " m " << c.direction
                                    << " degrees, " << c.age << " cycles ago");
    // Clears the player left by the case before; it may sit in the other team's array, where the
    // assignment below would not overwrite it.
    SetUp();
    ObjectInfo& player = c.opponent ? world.OppPlayer[4] : world.TeamPlayer[4];
    player = ObjectInfo{Now - c.age, c.distance, c.direction};
    std::set<int> expected{Attack};
    if (c.input) expected.insert(c.input);
    EXPECT_EQ(inputs(), expected);
  }
}

// Runs on the slots as initinfo leaves them, without the fixture's turn of 0. They count as a near
// opponent (13) and a near team mate straight ahead (30) up to cycle 20, and are stale from cycle
// 21.
TEST_F(SelectionTest, NeverSeenPlayerSlotsCountInTheFirstCycles) {
  initinfo();
  world.Turn = 20;
  EXPECT_EQ(inputs(), (std::set<int>{13, Attack, 30}));
  world.Turn = 21;
  EXPECT_EQ(inputs(), (std::set<int>{Attack}));
}

struct Landmark {
  int side;
  // A pointer to member, so that one table can place different flags and goals of the world.
  ObjectInfo World::*object;
  int direction;
  int age;
  int input;
};

// Side 1 mirrors side 0: FlagGLT takes the part of FlagGRB (20, 21), FlagGLB that of FlagGRT (26,
// 27), and GoalL that of GoalR (22 to 25). The other goal sets inputs from 41 on. Unlike a player,
// a landmark one cycle old no longer counts. Each post flag has inputs on one side of 0 degrees
// only, so FlagGRB at 30 sets none.
TEST_F(SelectionTest, GoalsAndPostFlagsCountOnlyInTheirBandsAndWhenSeenNow) {
  const Landmark cases[] = {
      {0, &World::FlagGRB, 30, 0, 0},  {0, &World::FlagGRB, -30, 0, 20}, {0, &World::FlagGRB, -60, 0, 21},
      {0, &World::FlagGRB, -30, 1, 0}, {1, &World::FlagGLT, -30, 0, 20}, {1, &World::FlagGRB, -30, 0, 0},
      {0, &World::GoalR, -10, 0, 22},  {0, &World::GoalR, -90, 0, 23},   {0, &World::GoalR, 44, 0, 24},
      {0, &World::GoalR, 45, 0, 25},   {0, &World::GoalR, 90, 0, 0},     {0, &World::GoalR, 10, 1, 0},
      {1, &World::GoalL, 10, 0, 24},   {0, &World::GoalL, 10, 0, 43},    {1, &World::GoalR, -10, 0, 41},
      {1, &World::GoalR, 80, 0, 44},   {0, &World::FlagGRT, 10, 0, 26},  {0, &World::FlagGRT, 60, 0, 27},
      {0, &World::FlagGRT, -10, 0, 0}, {1, &World::FlagGLB, 60, 0, 27},  {1, &World::FlagGLT, 10, 0, 0},
  };
  for (const Landmark& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << c.side << ", direction " << c.direction << ", age " << c.age
                                    << ", input " << c.input);
    SetUp();
    world.AgentSide = c.side;
    world.*c.object = ObjectInfo{Now - c.age, 20.0f, c.direction};
    std::set<int> expected{Attack};
    if (c.input) expected.insert(c.input);
    EXPECT_EQ(inputs(), expected);
  }
}

// Input 19 takes what lies outside -90 to 89. The angle is not folded first: 270 gives 19,
// although the equivalent -90 gives 16.
TEST_F(SelectionTest, AttackAngleSetsExactlyOneOfItsFiveInputs) {
  const std::pair<int, int> cases[] = {{-1, 15}, {-45, 15}, {-46, 16}, {-90, 16}, {0, 17},  {44, 17},
                                       {45, 18}, {89, 18},  {90, 19},  {-91, 19}, {270, 19}};
  for (auto [angle, input] : cases) {
    SCOPED_TRACE(angle);
    SetUp();
    world.AttackAngle = angle;
    EXPECT_EQ(inputs(), std::set<int>{input});
  }
}

// With all weights zero the 14 outputs tie at 0.5, so the search must keep the first one it meets.
// From slot 1 two fillers go ahead of the kick, which puts it in the third slot.
TEST_F(SelectionTest, EqualOutputsChooseTheFirstKickAndQueueItForTheThirdSlot) {
  timing.TimeSlot = 1;
  world.Getsituation = 0;
  kickball();
  EXPECT_EQ(world.LastKick, 1);
  EXPECT_EQ(world.Getsituation, 1);
  EXPECT_EQ(queued(), (std::vector<std::string>{"NOP", "NOP", "(kick 100 -22)"}));
  // Entries 1860 to 1873 of the network array are the 14 output signals, one for each kick.
  for (int k = 1860; k <= 1873; k++) EXPECT_EQ(net[k], 0.5);
}

TEST_F(SelectionTest, LargestOutputWinsAndTheLowerNumberOnATie) {
  // Row 0 of W2 holds the bias weights. The other weights are zero, so an output depends on its
  // own bias alone: 3 and 7 tie above 9, and the rest stay at 0.5.
  W2(net, 0, 3) = 1.0;
  W2(net, 0, 7) = 1.0;
  W2(net, 0, 9) = 0.5;
  timing.TimeSlot = 3;
  kickball();
  EXPECT_EQ(world.LastKick, 3);
  EXPECT_EQ(queued(), std::vector<std::string>{"(kick 100 -45)"});
}

TEST_F(SelectionTest, EveryOutputHasItsKick) {
  const char* const kicks[] = {"(kick 100 -22)", "(kick 100 -67)", "(kick 100 -45)",  "(kick 100 0)",  "(kick 100 22)",
                               "(kick 100 67)",  "(kick 100 45)",  "(kick 100 -180)", "(kick 20 -22)", "(kick 20 -67)",
                               "(kick 20 0)",    "(kick 20 22)",   "(kick 20 67)",    "(kick 20 -180)"};
  for (int k = 1; k <= 14; k++) {
    SCOPED_TRACE(k);
    SetUp();
    // A small bias is enough to lift output k above the 0.5 of the others. SetUp has just cleared
    // the bias of the kick before, which would otherwise tie with it and win by its lower number.
    W2(net, 0, k) = 0.1;
    timing.TimeSlot = 3;
    kickball();
    EXPECT_EQ(world.LastKick, k);
    EXPECT_EQ(queued(), std::vector<std::string>{kicks[k - 1]});
  }
}

// TimeSlot is left as resetstate sets it. The choice is still recorded in LastKick and
// Getsituation, and the text is still built in messtosend; just the queue stays empty.
TEST_F(SelectionTest, BeforeTheFirstBodyMessageTheKickIsChosenButNotQueued) {
  W2(net, 0, 6) = 1.0;
  kickball();
  EXPECT_EQ(world.LastKick, 6);
  EXPECT_EQ(world.Getsituation, 1);
  EXPECT_TRUE(queued().empty());
  EXPECT_STREQ(output.messtosend, "(kick 100 67)");
}

}  // namespace
