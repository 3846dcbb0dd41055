// Goalie decision cycle: the catch sequence with its restart block, and the
// situation codes of the ordinary decision.
#include <cstring>

#include "field/behaviour.h"

namespace {

// Left-side goalie at cycle 100, slot 1, attack straight ahead.
void goalie(int turn = 100) {
  // The uniform number comes after the reset, which would otherwise wipe it.
  freshgame(turn);
  world.AgentNumber = 1;
}

// 20 cycles of one full dash each.
Texts runout() {
  // Three entries make up one cycle, with the dash in the middle, so the run-out has 20 × 3 = 60
  // entries.
  Texts texts;
  for (int i = 0; i < 20; i++) texts = texts + Texts{"NOP", "(dash 100)", "NOP"};
  return texts;
}

// Compares the command name alone, so the tests do not depend on the kick's angle or power.
bool iskick(const std::string& text) { return text.rfind("(kick ", 0) == 0; }

// Runs one decision and returns what it printed.
std::string decide() {
  // The output has to be captured around the call, as the decision writes to the console directly.
  // The text is returned so that a test can also check that nothing was printed.
  testing::internal::CaptureStdout();
  decisionmaker();
  return testing::internal::GetCapturedStdout();
}

// Getsituation carries the sequence from one cycle to the next: 2 after the catch command, 3 once
// the ball is held and the move is queued, and 1 after the restart kick, which then awaits judging
// like any other. The world must therefore be kept between the steps.
TEST(GoalieDecision, CatchThenHoldThenRunOut) {
  goalie();
  seeball(1.5f, 10);
  decide();
  EXPECT_EQ(queued(), afterfillers("(catch 10)"));
  EXPECT_EQ(world.Getsituation, 2);

  // Empties the queue alone, so the next comparison does not include the catch; Getsituation stays
  // 2.
  output = Output{};
  world.Turn++;
  seeball(0.99f, 0);
  EXPECT_EQ(decide(), "") << "nothing else runs while the ball is taken along";
  EXPECT_EQ(queued(), (Texts{"(move 0 -50)", "NOP"}));
  EXPECT_EQ(world.ForceMove, 1);
  EXPECT_EQ(world.Getsituation, 3);

  // The move is still waiting: the restart block runs all the same.
  world.Turn++;
  seeball(0.5f, 0);
  // Just inside 15 metres from the middle, so the restart adds no turns between the kick and the
  // run-out. No flag is in view, so the estimate leaves this value as it is.
  world.golie_y = -14.9;
  EXPECT_EQ(decide(), "golie_x=0.000000,gloie_y=-14.900000\n");
  const Texts queue = queued();
  // Two entries of the waiting move, three for the kick with its fillers and 60 for the run-out.
  // The assertion also guards the indexing below.
  ASSERT_EQ(queue.size(), 2u + 3u + 60u);
  EXPECT_EQ(Texts(queue.begin(), queue.begin() + 2), (Texts{"(move 0 -50)", "NOP"}));
  EXPECT_EQ(Texts(queue.begin() + 2, queue.begin() + 5), afterfillers(queue[4]));
  EXPECT_TRUE(iskick(queue[4])) << queue[4];
  EXPECT_EQ(Texts(queue.begin() + 5, queue.end()), runout());
  EXPECT_EQ(world.ForceMove, 1);
  EXPECT_EQ(world.Getsituation, 1);
}

// A turn is made for y from 15 to 25 on either side, both ends included: 125 or -125 by the sign
// of y, with the signs swapped on the right side, plus AttackAngle and wrapped. For y = 25 and
// AttackAngle -100 this is -125 - 100 = -225, so 135, and the ball goes from 20 to -115.
TEST(GoalieDecision, RestartTurnsAwayFromANearTouchline) {
  struct Case {
    int side;
    double y;
    int attack;
    int turn;       // 0: no turn
    int ballafter;  // the ball at 20 degrees, turned once
  } cases[] = {
      {0, -15, 100, -135, 155},  // fixangle(225)
      {0, -25, 0, 125, -105},   {0, -25.1, 0, 0, 20},  {0, -14.9, 0, 0, 20},    {0, 15, 0, -125, 145},
      {0, 25, -100, 135, -115}, {1, 20, 0, 125, -105}, {1, -20, 10, -115, 135}, {1, 0, 0, 0, 20},
  };
  for (const Case& c : cases) {
    goalie();
    world.AgentSide = c.side;
    world.AttackAngle = c.attack;
    world.golie_y = c.y;
    world.Getsituation = 3;
    seeball(0.5f, 20);
    decide();
    const std::string turn = "(turn " + std::to_string(c.turn) + ")";
    // The same turn fills three entries, but the stored directions are rotated by it once, which
    // the check of the ball's direction below pins down.
    const Texts turns = c.turn ? Texts{turn, turn, turn} : Texts{};
    const Texts queue = queued();
    ASSERT_GE(queue.size(), 3u);
    EXPECT_TRUE(iskick(queue[2])) << queue[2];
    EXPECT_EQ(Texts(queue.begin() + 3, queue.end()), turns + runout()) << "side " << c.side << ", y " << c.y;
    EXPECT_EQ(world.Ball.direction, c.ballafter) << "side " << c.side << ", y " << c.y;
  }
}

// The ball counts as held when it was seen in this cycle and is nearer than 1.0 metre. In the
// second case direction 90 keeps the missed ball out of the catch area, so no new catch is queued
// and the goalie at x = 0 goes back toward its base point.
TEST(GoalieDecision, AfterTheCatch) {
  struct Case {
    const char* what;
    float distance;
    int direction;
    int age;
    Texts queue;
    int situation;
  } cases[] = {
      {"held at 0.99", 0.99f, 0, 0, {"(move 0 -50)", "NOP"}, 3},
      // Missed: the ordinary decision follows (base point ahead: dash backwards).
      {"missed at exactly 1.0", 1.0f, 90, 0, dashonly(-100), 0},
      {"missed, ball not in view", 0.5f, 0, 1, {"(turn 90)"}, 0},
  };
  for (const Case& c : cases) {
    goalie();
    world.Getsituation = 2;
    seeball(c.distance, c.direction);
    // Applied after seeball, which stamps the current cycle.
    world.Ball.turn -= c.age;
    decide();
    EXPECT_EQ(queued(), c.queue) << c.what;
    EXPECT_EQ(world.Getsituation, c.situation) << c.what;
  }
}

// Getsituation still being 1 after a run or a positioning move shows that these leave the pending
// kick alone, while a catch replaces it with 2. Direction 90 keeps the near balls out of the catch
// area.
TEST(GoalieDecision, SituationCodes) {
  struct Case {
    const char* what;
    float distance;
    int direction;
    double x;
    int situation;  // starts at 1: a kick awaits judging
    Texts queue;
  } cases[] = {
      {"catch overwrites a pending kick", 1.5f, -10, 0, 2, afterfillers("(catch -10)")},
      {"near the goal line, 1.1: run to the ball", 1.1f, 90, -45, 1, turnanddash(90, 100)},
      {"1.085 is not strictly inside", 1.085f, 90, -45, 1, turnanddash(90, 100)},
      {"deep in the goal area: along the goal line", 20, 90, -50, 1, turnanddash(90, 100)},
      {"otherwise: back to the base point", 20, 90, -40.5, 1, dashonly(-100)},
  };
  for (const Case& c : cases) {
    goalie();
    world.Getsituation = 1;
    world.golie_x = c.x;
    seeball(c.distance, c.direction);
    decide();
    EXPECT_EQ(queued(), c.queue) << c.what;
    EXPECT_EQ(world.Getsituation, c.situation) << c.what;
  }

  // The same place as the run to the ball above, but just inside the kickable distance. goalie()
  // has reset Getsituation, so the 1 found afterwards comes from the kick.
  goalie();
  world.golie_x = -45;
  seeball(1.08f, 90);
  decide();
  const Texts queue = queued();
  ASSERT_FALSE(queue.empty());
  EXPECT_TRUE(iskick(queue.back())) << queue.back();
  EXPECT_EQ(world.Getsituation, 1);
}

// The position line comes before the line of the chosen move. With a plan running nothing is
// printed, so the position estimate is not reached either.
TEST(GoalieDecision, PrintsWhatItDoes) {
  goalie();
  world.golie_x = -50;
  seeball(20, 90);
  EXPECT_EQ(decide(), "golie_x=-50.000000,gloie_y=0.000000\nmoveupdown in\n");
  goalie();
  seeball(20, 90);
  EXPECT_EQ(decide(), "golie_x=0.000000,gloie_y=0.000000\nmovestart in\n");
  goalie();
  world.ForceMove = 1;
  seeball(20, 90);
  EXPECT_EQ(decide(), "");
  EXPECT_EQ(queued(), Texts{});
}

// Both the restart block and a running plan would otherwise take over this cycle.
TEST(GoalieDecisionDeathTest, Cycle6000EndsTheGameInAnyState) {
  goalie();
  seeball(0.5f, 0);
  world.Getsituation = 3;
  world.ForceMove = 1;
  expectendgame([] { decisionmaker(); });
}

}  // namespace
