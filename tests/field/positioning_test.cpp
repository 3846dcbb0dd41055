// Field player positioning: the ball-control code and the moves by uniform
// number, with the ball direction read afresh after a first move.
#include "field/positioning.h"

#include "field/behaviour.h"

namespace {

// Ball 5 metres away; a player 1.0 metre behind it on the same line is near
// (below 1.5 × 1.085), one 1.7 metres behind is not.
enum Near { Nobody, Opponent, Mate, Both, OpponentAt17 };

void placeplayers(Near who) {
  const int h = world.Ball.direction;
  if (who == Opponent || who == Both) world.OppPlayer[5] = seen(6.0f, h);
  if (who == Mate || who == Both) world.TeamPlayer[5] = seen(6.0f, h);
  if (who == OpponentAt17) world.OppPlayer[5] = seen(6.7f, h);
}

TEST(MoveBehavior, BallControlCode) {
  struct Case {
    Near who;
    int code;
  } cases[] = {{Nobody, 0}, {Opponent, 2}, {Mate, 1}, {Both, 1}, {OpponentAt17, 0}};
  for (const Case& c : cases) {
    freshgame();
    seeball(5, 170);
    placeplayers(c.who);
    EXPECT_EQ(movebehavior(), c.code) << "case " << c.who;
  }

  // In the first cycles the never-seen slots (distance 0) count as recent
  // team mates exactly the ball's distance from the ball.
  freshgame(20);
  seeball(1.6f, 170);
  EXPECT_EQ(movebehavior(), 1);
  freshgame(20);
  seeball(1.7f, 170);
  EXPECT_EQ(movebehavior(), 0);
  freshgame(21);
  seeball(1.6f, 170);
  EXPECT_EQ(movebehavior(), 0);
}

TEST(MoveBehavior, MovesByUniformNumber) {
  // Left side, TopAngle 0 unless given: forward 90, backward -90.
  struct Case {
    const char* what;
    int side, topangle, number;
    Near who;
    int ball;
    Texts queue;
  } cases[] = {
      {"defender, forward strict bound", 0, 0, 2, Nobody, 170, {}},
      {"defender, backward bound inclusive", 0, 0, 4, Nobody, 0, turnanddash(-90, 100)},
      {"defender, both moves", 0, 0, 3, Nobody, 45, turnanddash(90, 100) + turnanddash(-90, 100)},
      {"defender, mate at the ball", 0, 0, 3, Both, 45, turnanddash(90, 100) + turnanddash(-90, 100)},
      {"defender, opponent at the ball", 0, 0, 2, Opponent, 170, turnanddash(90, 10)},
      {"defender, opponent, forward strict 90", 0, 0, 2, Opponent, 180, {}},
      {"midfielder, mate at the ball", 0, 0, 5, Mate, 45, turnanddash(90, 50) + turnanddash(-90, 50)},
      {"midfielder, mate, forward strict 80", 0, 0, 6, Mate, 170, {}},
      {"midfielder, nobody", 0, 0, 7, Nobody, 170, turnanddash(90, 10)},
      {"midfielder, opponent", 0, 0, 7, Opponent, 45, turnanddash(90, 10) + turnanddash(-90, 10)},
      {"forward, ball behind", 0, 0, 8, Nobody, -180, turnanddash(-90, 100)},
      {"forward, ball ahead", 0, 0, 11, Mate, 1, turnanddash(90, 10)},
      {"right side: forward -90, backward 90", 1, 0, 9, Nobody, 0, turnanddash(90, 100)},
      {"right side defender", 1, 0, 2, Nobody, -100, turnanddash(-90, 100)},
      {"TopAngle -100: backward 170, no wrap", 0, -100, 10, Nobody, -175, turnanddash(-10, 10)},
      {"uniform number 1", 0, 0, 1, Nobody, 45, {}},
      {"uniform number 12", 0, 0, 12, Nobody, 45, {}},
  };
  for (const Case& c : cases) {
    freshgame();
    world.AgentSide = c.side;
    world.TopAngle = c.topangle;
    world.AgentNumber = c.number;
    seeball(5, c.ball);
    placeplayers(c.who);
    movebehavior();
    EXPECT_EQ(queued(), c.queue) << c.what;
    EXPECT_EQ(world.ForceMove, c.queue.empty() ? 0 : 1) << c.what;
  }
}

TEST(MoveBehavior, MoveTurnsTheStoredDirectionsAndUsesTheSlot) {
  freshgame();
  timing.TimeSlot = 3;
  world.AgentNumber = 8;
  seeball(5, 45);
  world.OppPlayer[1] = seen(30, 100);
  movebehavior();
  EXPECT_EQ(queued(), (Texts{"(turn 90)"} + dashonly(10)));
  EXPECT_EQ(world.Ball.direction, -45);
  EXPECT_EQ(world.OppPlayer[1].direction, 10);
}

}  // namespace
