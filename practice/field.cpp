// Field geometry of the practice server (see field.h).
#include "field.h"

#include <cmath>

// x toward the right goal, y toward the touchline of the "b" flags.
const Landmark Landmarks[LandmarkCount] = {
    {"f c", {0, 0}, false},
    {"f c t", {0, -34}, false},
    {"f c b", {0, 34}, false},
    {"f r t", {52.5, -34}, false},
    {"f r b", {52.5, 34}, false},
    {"f l t", {-52.5, -34}, false},
    {"f l b", {-52.5, 34}, false},
    {"f g r b", {52.5, 7.01}, false},
    {"g r", {52.5, 0}, true},
    {"f g r t", {52.5, -7.01}, false},
    {"f g l b", {-52.5, 7.01}, false},
    {"g l", {-52.5, 0}, true},
    {"f g l t", {-52.5, -7.01}, false},
    {"f p r b", {36, 20.16}, false},
    {"f p r c", {36, 0}, false},
    {"f p r t", {36, -20.16}, false},
    {"f p l b", {-36, 20.16}, false},
    {"f p l c", {-36, 0}, false},
    {"f p l t", {-36, -20.16}, false},
    {"f t 0", {0, -39}, false},
    {"f t r 10", {10, -39}, false},
    {"f t r 20", {20, -39}, false},
    {"f t r 30", {30, -39}, false},
    {"f t r 40", {40, -39}, false},
    {"f t r 50", {50, -39}, false},
    {"f t l 10", {-10, -39}, false},
    {"f t l 20", {-20, -39}, false},
    {"f t l 30", {-30, -39}, false},
    {"f t l 40", {-40, -39}, false},
    {"f t l 50", {-50, -39}, false},
    {"f b 0", {0, 39}, false},
    {"f b r 10", {10, 39}, false},
    {"f b r 20", {20, 39}, false},
    {"f b r 30", {30, 39}, false},
    {"f b r 40", {40, 39}, false},
    {"f b r 50", {50, 39}, false},
    {"f b l 10", {-10, 39}, false},
    {"f b l 20", {-20, 39}, false},
    {"f b l 30", {-30, 39}, false},
    {"f b l 40", {-40, 39}, false},
    {"f b l 50", {-50, 39}, false},
    {"f r 0", {57.5, 0}, false},
    {"f r t 10", {57.5, -10}, false},
    {"f r t 20", {57.5, -20}, false},
    {"f r t 30", {57.5, -30}, false},
    {"f r b 10", {57.5, 10}, false},
    {"f r b 20", {57.5, 20}, false},
    {"f r b 30", {57.5, 30}, false},
    {"f l 0", {-57.5, 0}, false},
    {"f l t 10", {-57.5, -10}, false},
    {"f l t 20", {-57.5, -20}, false},
    {"f l t 30", {-57.5, -30}, false},
    {"f l b 10", {-57.5, 10}, false},
    {"f l b 20", {-57.5, 20}, false},
    {"f l b 30", {-57.5, 30}, false},
};

// Each normal points off the pitch, in the same degrees that direction gives. As y grows toward
// the "b" side, the "l t" line at y = -34 has -90 and "l b" has 90.
const FieldLine Lines[LineCount] = {
    {"l l", {-52.5, -34}, {-52.5, 34}, 180},
    {"l r", {52.5, -34}, {52.5, 34}, 0},
    {"l t", {-52.5, -34}, {52.5, -34}, -90},
    {"l b", {-52.5, 34}, {52.5, 34}, 90},
};

// Shifts by half a turn, reduces to one turn and shifts back. 270 becomes 450, then 90, then -90;
// exactly 180 comes out as -180, since the upper end is excluded.
double normangle(double deg) {
  deg = std::fmod(deg + 180.0, 360.0);
  // fmod keeps the sign of its first argument: -190 gives -10 here, and needs a full turn added to
  // reach 350 and so 170.
  if (deg < 0) deg += 360.0;
  return deg - 180.0;
}

// Unlike normangle this can return +180, for a vector straight along -x.
double direction(Vec v) { return std::atan2(v.y, v.x) * Deg; }

double distance(Vec a, Vec b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The inverse of direction: dividing by Deg gives the radians that cos and sin take. Length 10 at
// 90 degrees is about {0, 10}, toward the "b" touchline.
Vec polar(double length, double deg) { return {length * std::cos(deg / Deg), length * std::sin(deg / Deg)}; }
