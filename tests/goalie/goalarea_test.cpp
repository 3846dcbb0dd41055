// Goal-area movement: along the goal line toward the ball, and back to the
// base point, with the 5-degree exemption and the search side.
#include "goalie/goalarea.h"

#include "field/behaviour.h"

namespace {

struct Case {
  const char* what;
  int side, attack, ball;
  double x, y;
  Texts queue;
  int guess;  // GuessBall starts at 7
};

// Runs the routine in the case's situation and checks its console line, the
// queue, ForceMove and GuessBall.
void expectmoves(void (*routine)(), const char* line, const Case& c) {
  freshgame();
  world.AgentSide = c.side;
  world.AttackAngle = c.attack;
  seeball(10, c.ball);
  world.golie_x = c.x;
  world.golie_y = c.y;
  world.GuessBall = 7;
  testing::internal::CaptureStdout();
  routine();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), line) << c.what;
  EXPECT_EQ(queued(), c.queue) << c.what;
  EXPECT_EQ(world.ForceMove, c.queue.empty() ? 0 : 1) << c.what;
  EXPECT_EQ(world.GuessBall, c.guess) << c.what;
}

TEST(MoveStart, BackToTheBasePoint) {
  const Case cases[] = {
      {"x = -51 is inside, y = 1.0 too", 0, 40, 0, -51, 1.0, {}, 7},
      {"x = -49 is inside, y = -1.0 too", 1, 40, 0, -49, -1.0, {}, 7},
      {"behind, facing the attack", 0, 3, 0, -55, 0, dashonly(100), 7},
      {"behind, turning to the attack", 1, 40, 0, -55, 0, turnanddash(40, 100), 7},
      {"in front: backwards", 0, 40, 0, -45, 0, turnanddash(40, -100), 7},
      {"in front, facing the attack", 0, -5, 0, -45, 0, dashonly(-100), 7},
      {"left, y above 1", 0, 0, 0, -50, 3, turnanddash(-90, 100), 90},
      {"left, y above 1, already facing", 0, 90, 0, -50, 3, dashonly(100), 7},
      {"left, y below -1", 0, 0, 0, -51, -3, turnanddash(90, 100), -90},
      {"right, y above 1", 1, 0, 0, -49, 3, turnanddash(90, 100), -90},
      {"right, y below -1, not wrapped", 1, -100, 0, -50, -3, turnanddash(-190, 100), 190},
  };
  for (const Case& c : cases) expectmoves(movestart, "movestart in\n", c);
}

TEST(MoveUpDown, TowardTheBallAlongTheGoalLine) {
  // r is the ball direction minus AttackAngle; GuessBall ends at 90 after a
  // last move to a negative angle, else at -90.
  const Case cases[] = {
      {"left, r = -4: no move", 0, 0, -4, -50, 0, {}, -90},
      {"left, r = -5 at y = -4.5: no move", 0, 0, -5, -50, -4.5, {}, -90},
      {"left, r = -5 at y = -4.4: both moves", 0, 0, -5, -50, -4.4, turnanddash(-90, 100) + turnanddash(90, 100), -90},
      {"left, worked example", 0, 0, -10, -50, 0, turnanddash(-90, 100) + turnanddash(90, 100), -90},
      {"left, first move without turn", 0, 90, 80, -50, 0, dashonly(100), -90},
      {"left, second move only", 0, 0, 10, -50, 0, turnanddash(90, 100), -90},
      {"left, second move at y = 4.5: none", 0, 0, 10, -50, 4.5, {}, -90},
      {"right, both moves", 1, 0, 10, -50, 0, turnanddash(90, 100) + turnanddash(-90, 100), 90},
      {"right, second move only", 1, 0, -10, -50, 4.4, turnanddash(-90, 100), 90},
      {"right, first move at y = -4.5: none", 1, 0, 10, -50, -4.5, {}, -90},
      {"right, second move toward A - 90", 1, 170, 160, -50, 0, turnanddash(80, 100), -90},
      {"left, second move beyond 180", 0, 100, 110, -50, 0, turnanddash(190, 100), -90},
  };
  for (const Case& c : cases) expectmoves(moveupdown, "moveupdown in\n", c);
}

}  // namespace
