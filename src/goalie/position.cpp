// Goalie position estimate from the corner and centre-line flags seen in this
// cycle, and the situation code the goalie's decision acts on.
#include "goalie/position.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/world.h"

namespace {

// One flag's contribution: with a = anglesign·(θ − A) + angleoffset,
// x = xsign·d·cos a + xoffset and y = ysign·d·sin a + yoffset.
struct FlagFix {
  ObjectInfo World::*flag;
  int anglesign, angleoffset;
  double xsign, xoffset, ysign, yoffset;
};

// In order of precedence: the last usable flag wins.
constexpr FlagFix LeftFixes[] = {
    {&World::FlagCT, 1, 0, -1, 0, -1, -34},
    {&World::FlagCB, 1, 0, -1, 0, -1, 34},
    {&World::FlagLT, 1, 180, 1, -54, 1, -34},
    {&World::FlagLB, 1, 180, 1, -54, 1, 34},
};
constexpr FlagFix RightFixes[] = {
    {&World::FlagCT, 1, 0, -1, 0, 1, -34},
    {&World::FlagCB, 1, 0, -1, 0, 1, 34},
    {&World::FlagRT, -1, 180, 1, -54, 1, -34},
    {&World::FlagRB, -1, 180, 1, -54, 1, 34},
};

void fixposition() {
  World& w = world;
  for (const FlagFix& fix : w.AgentSide == 0 ? LeftFixes : RightFixes) {
    const ObjectInfo& flag = w.*fix.flag;
    if (!seennow(flag)) continue;
    const float a = float(fix.anglesign * (double(flag.direction) - w.AttackAngle) + fix.angleoffset);
    const double rad = deg_to_rad(a), d = flag.distance;
    w.golie_x = fix.xsign * d * std::cos(rad) + fix.xoffset;
    w.golie_y = fix.ysign * d * std::sin(rad) + fix.yoffset;
  }
}

}  // namespace

float deg_to_rad(float degrees) { return float(double(degrees) * 3.141592653589793 / 180.0); }

int golieinfo() {
  World& w = world;
  fixposition();
  std::printf("golie_x=%f,gloie_y=%f\n", w.golie_x, w.golie_y);

  const double r = w.Ball.distance, phi = deg_to_rad(float(w.Ball.direction));
  const double bx = r * std::cos(phi), by = r * std::sin(phi);
  if (bx >= 0 && bx <= 2.0 && 2 * by >= -1.0 && 2 * by <= 1.0 &&
      std::strncmp(w.Eventtype, "goal_kick_", sizeof w.Eventtype) != 0)
    return 1;
  if (r < 15.0 && w.golie_x < -40.0) return 2;
  if (r < 30.0 && w.golie_x < -49.0) return 3;
  return 0;
}
