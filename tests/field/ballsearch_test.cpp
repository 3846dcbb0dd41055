// Ball search and approach: the search turn, the nearest-player test, the
// player in the way, the dash power and the run to the ball.
#include "field/ballsearch.h"

#include "field/behaviour.h"
#include "frame/state.h"

namespace {

TEST(FindBall, SeenNowOrSearchTurnWithoutFillers) {
  struct Case {
    int ballage;  // cycles since the ball was seen; -1 never seen
    // Only the sign picks the side: -1 turns by -90, while 0 and 5 both turn by 90. A search
    // leaves the value as it was; seeing the ball in this cycle sets it back to 0.
    int guess;
    int result;
    Texts queue;
    int ballafter, mateafter, guessafter;
  } cases[] = {
      {0, -90, 1, {}, 30, -100, 0},
      {1, 0, 0, {"(turn 90)"}, -60, 170, 0},
      {-1, 5, 0, {"(turn 90)"}, -60, 170, 5},
      {1, -1, 0, {"(turn -90)"}, 120, -10, -1},
  };
  for (const Case& c : cases) {
    freshgame();
    timing.TimeSlot = 2;  // the search turn ignores the slot
    seeball(3, 30);
    // Must follow seeball, which stamps the ball with the current cycle.
    world.Ball.turn = c.ballage < 0 ? -1 : world.Turn - c.ballage;
    // Chosen so that the turn of 90 crosses the half circle: -100 - 90 = -190, stored as 170. The
    // mate shows that the turn shifts the stored players along with the ball.
    world.TeamPlayer[4].direction = -100;
    world.GuessBall = c.guess;
    SCOPED_TRACE(testing::Message() << "ball age " << c.ballage << ", GuessBall " << c.guess);
    EXPECT_EQ(findball(), c.result);
    EXPECT_EQ(queued(), c.queue);
    EXPECT_EQ(world.Ball.direction, c.ballafter);
    EXPECT_EQ(world.TeamPlayer[4].direction, c.mateafter);
    EXPECT_EQ(world.GuessBall, c.guessafter);
    EXPECT_EQ(world.ForceMove, 0);
  }
}

// The agent is 10 metres from the ball, so a mate on the same line at 12 is 2 away and takes it,
// while one at 20 is 10 away and the tie leaves it to the agent. A sighting counts up to an age of
// 10 cycles.
TEST(ClosestBall, OnlyRecentTeamMatesStrictlyNearerTakeTheBall) {
  struct Case {
    const char* what;
    int age;
    float distance;
    int direction;
    int result;
  } cases[] = {
      {"mate nearer to the ball", 0, 12, 0, 0},
      {"mate exactly as far from the ball", 0, 20, 0, 1},
      {"mate seen 10 cycles ago", 10, 10.5, 0, 0},
      {"mate seen 11 cycles ago", 11, 10, 0, 1},
  };
  for (const Case& c : cases) {
    freshgame();
    seeball(10, 0);
    world.TeamPlayer[7] = ObjectInfo{world.Turn - c.age, c.distance, c.direction};
    EXPECT_EQ(closest_ball(), c.result) << c.what;
  }

  freshgame();
  seeball(10, 0);
  // This opponent is only 0.2 metres from the ball, far nearer than the agent, and still changes
  // nothing.
  world.OppPlayer[0] = seen(10.2f, 0);
  EXPECT_EQ(closest_ball(), 1) << "opponents do not count";

  freshgame(15);  // never-seen slots are recent but as far from the ball as the agent
  seeball(10, 40);
  EXPECT_EQ(closest_ball(), 1);
}

// Every bound on distance and direction is strict, but an age of 10 cycles still counts. Each row
// expecting 0 breaks just one condition, so it pins that bound alone.
TEST(PlayerBetween, NearerThanBallAndFiveMetresWithinTenDegrees) {
  struct Case {
    const char* what;
    bool opponent;
    int age;
    float distance;
    int direction;
    float balldistance;
    int result;
  } cases[] = {
      {"opponent in the way", true, 0, 4.9f, 29, 8, 1},
      {"team mate in the way", false, 0, 4.4f, 11, 4.5f, 1},
      {"at exactly 5.0 metres", true, 0, 5.0f, 20, 8, 0},
      {"at exactly the ball's distance", false, 0, 4.5f, 20, 4.5f, 0},
      {"at exactly dir + 10", true, 0, 3, 30, 8, 0},
      {"at exactly dir - 10", false, 0, 3, 10, 8, 0},
      {"seen exactly 10 cycles ago", true, 10, 3, 20, 8, 1},
      {"seen 11 cycles ago", false, 11, 3, 20, 8, 0},
  };
  for (const Case& c : cases) {
    freshgame();
    (c.opponent ? world.OppPlayer : world.TeamPlayer)[10] = ObjectInfo{world.Turn - c.age, c.distance, c.direction};
    EXPECT_EQ(playerbetween(20, c.balldistance), c.result) << c.what;
  }

  // Turn 10 is exactly 10 cycles old at cycle 20, the last cycle in which these slots count.
  // Distance 0 is below both limits, so only the direction decides: 9 degrees off blocks, 10 does
  // not.
  freshgame(20);  // never-seen slots stand at distance 0, direction 0
  EXPECT_EQ(playerbetween(9, 4), 1);
  EXPECT_EQ(playerbetween(-9, 4), 1);
  EXPECT_EQ(playerbetween(10, 4), 0);
}

// The fraction is cut off, not rounded: 3499 gives 99.97 and so 99, 34 gives 0.97 and so 0.
TEST(GetPower, StaminaTimes100Over3500Uncapped) {
  const int cases[][2] = {{3500, 100}, {3499, 99}, {4000, 114}, {8000, 228}, {35, 1}, {34, 0}, {0, 0}};
  for (const auto& [stamina, power] : cases) {
    resetstate();
    world.Stamina = stamina;
    EXPECT_EQ(getpower(), power) << "stamina " << stamina;
  }
}

// With a free way, up to 10 degrees off is dashed without a turn. With a player in the way the
// turn is the ball's direction minus 25, which leaves the ball 25 degrees to the side: 31 gives 6,
// -31 gives -56. At 20 to 30 degrees, and likewise at -20 and -30, the ball is already far enough
// aside and no turn is queued.
TEST(GotoBall, DashStraightOrTurnThenDash) {
  const Texts twodashes = dashonly(100) + dashonly(100);
  struct Case {
    bool blocked;
    int direction;
    Texts queue;
    int forcemove;
  } cases[] = {
      {false, 10, twodashes, 0},
      {false, -10, twodashes, 0},
      {false, 11, turnanddash(11, 100), 1},
      {false, -11, turnanddash(-11, 100), 1},
      {true, 19, turnanddash(-6, 100), 1},
      {true, 20, twodashes, 0},
      {true, 25, twodashes, 0},
      {true, 30, twodashes, 0},
      {true, 31, turnanddash(6, 100), 1},
      {true, -20, twodashes, 0},
      {true, -30, twodashes, 0},
      {true, -31, turnanddash(-56, 100), 1},
      {true, 0, turnanddash(-25, 100), 1},
  };
  for (const Case& c : cases) {
    freshgame();
    seeball(10, c.direction);
    // At 3 metres on the ball's own line, the opponent meets the limits of playerbetween.
    if (c.blocked) world.OppPlayer[3] = seen(3, c.direction);
    gotoball();
    EXPECT_EQ(queued(), c.queue) << "ball at " << c.direction << (c.blocked ? ", blocked" : "");
    EXPECT_EQ(world.ForceMove, c.forcemove) << "ball at " << c.direction;
  }
}

// Fillers depend on the next slot: none for slot 3, one NOP for slot 2. The second command gets
// two again, as it belongs to the following cycle. Stamina 4000 gives 114, passed on uncapped.
TEST(GotoBall, FirstCommandPlacedBySlotWithStaminaPower) {
  freshgame();
  timing.TimeSlot = 3;
  world.Stamina = 4000;
  seeball(10, 0);
  gotoball();
  EXPECT_EQ(queued(), Texts{"(dash 114)"} + dashonly(114));

  freshgame();
  timing.TimeSlot = 2;
  seeball(10, 45);
  gotoball();
  EXPECT_EQ(queued(), (Texts{"NOP", "(turn 45)"} + dashonly(100)));
  EXPECT_EQ(world.Ball.direction, 0) << "the turn rotates the stored ball";
}

}  // namespace
