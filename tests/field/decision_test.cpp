// Field player decision cycle: the order of its courses, from the end of the
// game to the positioning.
#include <cstring>

#include "field/behaviour.h"

namespace {

// A defender on the left side (forward 90, backward -90), cycle 100, slot 1.
void defender(int turn = 100) {
  // freshgame replaces the whole world, so the uniform number must be set after it.
  freshgame(turn);
  world.AgentNumber = 2;
}

// What gotoball queues for a ball straight ahead with a free path; the full stamina of 3500 gives
// power 100.
const Texts TwoDashes = dashonly(100) + dashonly(100);

// None of these courses kicks, so Getsituation must stay 0. In the last case the ball is within
// reach, yet a raised ForceMove keeps the queue empty.
TEST(FieldDecision, CourseByBallAndFlags) {
  struct Case {
    const char* what;
    int turn;
    int ballage;  // -1 never seen
    float distance;
    bool matenearer;
    int forcemove;
    Texts queue;
  } cases[] = {
      {"ball never seen: search", 100, -1, 1.0f, false, 0, {"(turn 90)"}},
      {"ball seen last cycle: search, no kick", 100, 1, 1.0f, false, 0, {"(turn 90)"}},
      {"cycle 5999 still decides", 5999, 1, 1.0f, false, 0, {"(turn 90)"}},
      {"1.085 in single precision is out of reach: chase", 100, 0, 1.085f, false, 0, TwoDashes},
      {"1.1: chase", 100, 0, 1.1f, false, 0, TwoDashes},
      {"team mate nearer: position", 100, 0, 10, true, 0, turnanddash(-90, 100)},
      {"plan in progress", 100, 0, 1.0f, false, 1, {}},
  };
  for (const Case& c : cases) {
    defender(c.turn);
    seeball(c.distance, 0);
    world.Ball.turn = c.ballage < 0 ? -1 : world.Turn - c.ballage;
    // The mate stands half a metre beyond the ball, so 0.5 metres from it against the agent's 10,
    // which hands the ball over and leaves the agent to its positioning.
    if (c.matenearer) world.TeamPlayer[6] = seen(c.distance + 0.5f, 0);
    world.ForceMove = c.forcemove;
    decisionmaker();
    EXPECT_EQ(queued(), c.queue) << c.what;
    EXPECT_EQ(world.Getsituation, 0) << c.what;
  }
}

// Distance 0 is a valid kick too. The kick is the last entry because the fillers come before it;
// its arguments are left open and just the command name is compared.
TEST(FieldDecision, KicksWithinKickableAreaInclusive) {
  for (float distance : {1.08f, 0.0f}) {
    defender();
    seeball(distance, 0);
    decisionmaker();
    const Texts queue = queued();
    ASSERT_FALSE(queue.empty()) << distance;
    EXPECT_EQ(queue.back().rfind("(kick ", 0), 0u) << queue.back();
    EXPECT_EQ(world.Getsituation, 1);
    EXPECT_EQ(world.ForceMove, 0);
  }
}

// Judging has to come before the ForceMove test in the cycle: otherwise the pending kick would
// stay at Getsituation 1 until the plan ended. The queue stays empty, so judging does not start a
// new course.
TEST(FieldDecision, PendingKickIsJudgedEvenWhileAPlanRuns) {
  defender();
  seeball(1.0f, 0);
  world.Getsituation = 1;
  world.ForceMove = 1;
  // A kick-off in this cycle settles the kick without training.
  world.Eventturn = world.Turn;
  // The event is described by its cycle, the referee count and the type together, so all of them
  // are set before the decision.
  world.RefereeCount++;
  std::snprintf(world.Eventtype, sizeof world.Eventtype, "kick_off_");
  decisionmaker();
  EXPECT_EQ(world.Getsituation, 0);
  EXPECT_EQ(queued(), Texts{});
}

// The kickable ball, the pending kick and the running plan would each lead to another course, so
// leaving with status 0 shows that the end of the game is tested before them. A decision that
// returned would end with status 2 instead.
TEST(FieldDecisionDeathTest, Cycle6000EndsTheGameFirst) {
  defender();
  seeball(1.0f, 0);
  world.Getsituation = 1;
  world.ForceMove = 1;
  expectendgame([] { decisionmaker(); });
}

}  // namespace
