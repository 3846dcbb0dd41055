// Goalie decision cycle: the catch sequence (catch, move with the ball, kick
// it away and run out) and otherwise the situation from the position estimate.
#include <cstdio>

#include "core/role.h"
#include "core/timing.h"
#include "core/world.h"
#include "field/ballsearch.h"
#include "frame/state.h"
#include "goalie/goalarea.h"
#include "goalie/position.h"
#include "neural/selection.h"
#include "neural/training.h"
#include "output/commands.h"
#include "output/queue.h"

namespace {

// After holding the ball: kick it away, turn 125 degrees off the attack when
// 15 to 25 metres off the middle, and run with one full dash per cycle for 20 cycles.
void restartafterhold() {
  World& w = world;
  kickball();
  golieinfo();
  const bool left = w.AgentSide == 0;
  const bool top = w.golie_y >= -25 && w.golie_y <= -15;
  const bool bottom = w.golie_y >= 15 && w.golie_y <= 25;
  if (top || bottom) {
    // +125 near the top touchline on the left side and near the bottom one on the right.
    const bool plus = left ? top : bottom;
    const int angle = fixangle(plus ? w.AttackAngle + 125 : w.AttackAngle - 125);
    char text[128];
    std::snprintf(text, sizeof text, "(turn %d)", angle);
    for (int i = 0; i < 3; i++) addmess_list(text);
    turnplayers(angle);
  }
  w.ForceMove = 1;
  for (int i = 0; i < 20; i++) {
    addmess_list("NOP");
    addmess_list("(dash 100)");
    addmess_list("NOP");
  }
}

}  // namespace

void decisionmaker() {
  World& w = world;
  if (w.Turn > 5999) endgame();
  if (w.Getsituation == 1) kicksituation();
  if (w.Getsituation == 3) restartafterhold();
  if (w.Getsituation == 2) {
    if (w.Ball.distance < 1.0f && seennow(w.Ball)) {
      // The ball is held: move with it before the kick.
      w.ForceMove = 1;
      addmess_list("(move 0 -50)");
      addmess_list("NOP");
      w.Getsituation = 3;
    } else {
      w.Getsituation = 0;
    }
  }
  if (w.ForceMove != 0) return;
  if (findball() != 1) return;
  switch (golieinfo()) {
    case 1:
      catchball(w.Ball.direction, timing.TimeSlot);
      w.Getsituation = 2;
      break;
    case 2:
      if (double(w.Ball.distance) < w.Kickable_area)
        kickball();
      else
        gotoball();
      break;
    case 3: moveupdown(); break;
    case 0: movestart(); break;
  }
}
