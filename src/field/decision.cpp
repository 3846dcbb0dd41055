// Field player decision cycle: wait for a plan, search, kick, chase or take
// up position, once after every visual message.
#include "core/role.h"
#include "core/world.h"
#include "frame/state.h"
#include "field/ballsearch.h"
#include "field/positioning.h"
#include "neural/selection.h"
#include "neural/training.h"

void decisionmaker() {
  World& w = world;
  if (w.Turn > 5999) endgame();
  if (w.Getsituation == 1) kicksituation();
  if (w.ForceMove == 1) return;
  if (findball() != 1) return;
  if (double(w.Ball.distance) <= w.Kickable_area)
    kickball();
  else if (closest_ball() == 1)
    gotoball();
  else
    movebehavior();
}
