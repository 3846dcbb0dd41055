// Goal-area movement: along the goal line toward the ball's side, and back to
// the base point in front of the middle of the goal.
#include "goalie/goalarea.h"

#include <cstdio>

#include "core/timing.h"
#include "core/world.h"
#include "output/commands.h"

namespace {

// Turns toward the angle unless already facing it within 5 degrees, then
// dashes; returns whether the turn was queued. The angle is not wrapped.
bool movetoward(int angle, int power) {
  world.ForceMove = 1;
  const bool turning = angle < -5 || angle > 5;
  if (turning) turn(angle, timing.TimeSlot);
  dash(power, 4);
  return turning;
}

// The angles that take the goalie toward negative and positive y.
int towardnegativey() { return world.AgentSide == 0 ? world.AttackAngle - 90 : world.AttackAngle + 90; }
int towardpositivey() { return world.AgentSide == 0 ? world.AttackAngle + 90 : world.AttackAngle - 90; }

}  // namespace

void moveupdown() {
  std::printf("moveupdown in\n");
  World& w = world;
  const bool left = w.AgentSide == 0;
  int lastangle = 0;
  // The ball's side is read afresh before each test: a first move has turned it.
  int r = w.Ball.direction - w.AttackAngle;
  if ((left ? r < -4 : r > 4) && w.golie_y > -4.5) {
    lastangle = towardnegativey();
    movetoward(lastangle, 100);
  }
  r = w.Ball.direction - w.AttackAngle;
  if ((left ? r > 4 : r < -4) && w.golie_y < 4.5) {
    lastangle = towardpositivey();
    movetoward(lastangle, 100);
  }
  w.GuessBall = lastangle < 0 ? 90 : -90;
}

void movestart() {
  std::printf("movestart in\n");
  World& w = world;
  if (w.golie_x < -51) {
    movetoward(w.AttackAngle, 100);
  } else if (w.golie_x > -49) {
    movetoward(w.AttackAngle, -100);  // backwards, facing the attack
  } else if (w.golie_y > 1.0 || w.golie_y < -1.0) {
    const int angle = w.golie_y > 1.0 ? towardnegativey() : towardpositivey();
    if (movetoward(angle, 100)) w.GuessBall = -angle;
  }
}
