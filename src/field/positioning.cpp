// Field player positioning: forward or back along the field by uniform number,
// by where the ball lies and by which side controls it.
#include "field/positioning.h"

#include "core/timing.h"
#include "core/world.h"
#include "output/commands.h"

namespace {

bool nearball(const ObjectInfo& player) {
  return getlength(player, world.Ball) < 1.5 * world.Kickable_area && seenrecently(player);
}

// Ball direction strictly within `width` of the angle; read afresh each time,
// since a move made before has rotated it.
bool ballwithin(int angle, int width) {
  const int h = world.Ball.direction;
  return angle - width < h && h < angle + width;
}

// Ball direction within 90 degrees of the angle, bounds included.
bool ballbehind(int angle) {
  const int h = world.Ball.direction;
  return angle - 90 <= h && h <= angle + 90;
}

void movetoward(int angle, int power) {
  world.ForceMove = 1;
  turn(angle, timing.TimeSlot);
  dash(power, 4);
}

}  // namespace

int movebehavior() {
  const World& w = world;
  const int forward = fixangle(w.AgentSide == 0 ? w.TopAngle + 90 : w.TopAngle - 90);
  const int backward = fixangle(w.AgentSide == 0 ? w.TopAngle - 90 : w.TopAngle + 90);

  // 0 nobody at the ball, 2 an opponent alone, 1 a team mate.
  int control = 0;
  for (const ObjectInfo& opp : w.OppPlayer)
    if (nearball(opp)) control = 2;
  for (const ObjectInfo& mate : w.TeamPlayer)
    if (nearball(mate)) control = 1;

  const int n = w.AgentNumber;
  if (n >= 2 && n <= 7) {
    // Defenders run hard unless an opponent holds the ball; midfielders run
    // at half power while a team mate holds it and creep otherwise.
    const bool hard = n <= 4 ? control != 2 : control == 1;
    const int width = hard ? 80 : 90;
    const int power = hard ? (n <= 4 ? 100 : 50) : 10;
    if (ballwithin(forward, width)) movetoward(forward, power);
    if (ballbehind(backward)) movetoward(backward, power);
  } else if (n >= 8 && n <= 11) {
    if (ballbehind(backward))
      movetoward(backward, 100);
    else
      movetoward(forward, 10);
  }
  return control;
}
