// Ball search and approach: turn to look for a lost ball, ask who is nearest
// to it, and run to it, around a player in the way.
#include "field/ballsearch.h"

#include <cstdint>

#include "core/timing.h"
#include "core/world.h"
#include "output/commands.h"
#include "output/queue.h"

namespace {

// A recent player nearer than the ball and within 10 degrees of its line.
bool inway(const ObjectInfo& player, int dir, float dist) {
  return player.distance < 5.0 && player.distance < dist && player.direction > dir - 10 &&
         player.direction < dir + 10 && seenrecently(player);
}

// Straight on: one dash in this cycle and one in the next.
void runon() {
  dash(getpower(), timing.TimeSlot);
  dash(getpower(), 4);
}

// Turn by the angle, then dash; no new plan until the dash has gone out.
void turnandrun(int angle) {
  world.ForceMove = 1;
  turn(angle, timing.TimeSlot);
  dash(getpower(), 1);
}

}  // namespace

int findball() {
  if (seennow(world.Ball)) {
    world.GuessBall = 0;
    return 1;
  }
  if (world.GuessBall < 0) {
    addmess_list("(turn -90)");
    turnplayers(-90);
  } else {
    addmess_list("(turn 90)");
    turnplayers(90);
  }
  return 0;
}

int closest_ball() {
  for (const ObjectInfo& mate : world.TeamPlayer)
    if (seenrecently(mate) && getlength(mate, world.Ball) < world.Ball.distance) return 0;
  return 1;
}

int playerbetween(int dir, float dist) {
  for (const ObjectInfo& opp : world.OppPlayer)
    if (inway(opp, dir, dist)) return 1;
  for (const ObjectInfo& mate : world.TeamPlayer)
    if (inway(mate, dir, dist)) return 1;
  return 0;
}

int getpower() {
  // Widened only so that a stamina beyond the server's range cannot overflow;
  // every 32-bit product gives the same quotient.
  return int(std::int64_t(world.Stamina) * 100 / 3500);
}

void gotoball() {
  const int dir = world.Ball.direction;
  if (playerbetween(dir, world.Ball.distance)) {
    if ((dir >= 20 && dir <= 30) || (dir >= -30 && dir <= -20))
      runon();
    else
      turnandrun(dir - 25);  // the ball then lies at +25 degrees
  } else if (dir >= -10 && dir <= 10) {
    runon();
  } else {
    turnandrun(dir);
  }
}
