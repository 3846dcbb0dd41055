// Field geometry of the practice server: pitch dimensions, the 53 flags and
// two goals in the order visual messages list them, and the four lines.
#pragma once

struct Vec {
  double x, y;
};

constexpr double PitchHalfLength = 52.5;
constexpr double PitchHalfWidth = 34.0;
constexpr double GoalHalfWidth = 7.01;
constexpr double PenaltyLineX = 36.0;  // distance of the penalty-box line from the centre
constexpr double PenaltyHalfWidth = 20.16;
constexpr double GoalAreaLineX = 47.0;  // 5.5 m in front of the goal line
constexpr double GoalAreaHalfWidth = 9.16;
constexpr double CentreCircleRadius = 9.15;
constexpr double OuterMargin = 5.0;  // outer flags and the players' bounds lie this far out

struct Landmark {
  const char* name;  // as written in a visual message, e.g. "f p r t" or "g l"
  Vec pos;
  bool goal;
};

constexpr int LandmarkCount = 55;
extern const Landmark Landmarks[LandmarkCount];

struct FieldLine {
  const char* name;  // "l l", "l r", "l t", "l b"
  Vec a, b;          // end points
  double normal;     // direction of the outward normal, degrees
};

constexpr int LineCount = 4;
extern const FieldLine Lines[LineCount];

constexpr double Pi = 3.14159265358979323846;
constexpr double Deg = 180.0 / Pi;

double normangle(double deg);  // into [-180, 180)
double direction(Vec v);       // degrees, from +x toward +y
double distance(Vec a, Vec b);
Vec polar(double length, double deg);
inline double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
