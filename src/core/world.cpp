// World state: the one instance, record creation and the distance between two sightings.
#include "core/world.h"

World world;

ObjectInfo initpoint() { return ObjectInfo{}; }

void initinfo() {
  World& w = world;
  ObjectInfo* landmarks[] = {&w.FlagLT,   &w.FlagGLT,  &w.GoalL,    &w.FlagGLB,  &w.FlagLB,   &w.FlagPLT,  &w.FlagPLC,
                             &w.FlagPLB,  &w.FlagCT,   &w.FlagC,    &w.FlagCB,   &w.FlagPRT,  &w.FlagPRC,  &w.FlagPRB,
                             &w.FlagRT,   &w.FlagGRT,  &w.GoalR,    &w.FlagGRB,  &w.FlagRB,   &w.FlagL0,   &w.FlagT0,
                             &w.FlagB0,   &w.FlagR0,   &w.FlagLT10, &w.FlagLT20, &w.FlagLT30, &w.FlagLB10, &w.FlagLB20,
                             &w.FlagLB30, &w.FlagRT10, &w.FlagRT20, &w.FlagRT30, &w.FlagRB10, &w.FlagRB20, &w.FlagRB30,
                             &w.FlagTL10, &w.FlagTL20, &w.FlagTL30, &w.FlagTL40, &w.FlagTL50, &w.FlagTR10, &w.FlagTR20,
                             &w.FlagTR30, &w.FlagTR40, &w.FlagTR50, &w.FlagBL10, &w.FlagBL20, &w.FlagBL30, &w.FlagBL40,
                             &w.FlagBL50, &w.FlagBR10, &w.FlagBR20, &w.FlagBR30, &w.FlagBR40, &w.FlagBR50, &w.LineL,
                             &w.LineT,    &w.LineR,    &w.LineB};
  for (ObjectInfo* o : landmarks) *o = initpoint();
  w.Ball = BallInfo{};
  for (int i = 0; i < 11; i++) {
    w.TeamPlayer[i] = ObjectInfo{10, 0, 0};
    w.OppPlayer[i] = ObjectInfo{10, 0, 0};
  }
  w.Turn = 0;
}

namespace {

// The cosine of every whole-degree difference of two directions within
// -180..180 (and one turn beyond), taken once at start by the same call and
// argument as in getlength, so a look-up gives the very same value.
constexpr int CosRange = 720;
struct CosTable {
  double value[2 * CosRange + 1];
  CosTable() {
    for (int k = -CosRange; k <= CosRange; k++) {
      volatile double difference = k;  // computed at run time, as getlength does
      value[k + CosRange] = std::cos(difference * M_PI / 180.0);
    }
  }
};
const CosTable costable;

}  // namespace

double getlength(float d1, int dir1, float d2, int dir2) {
  const double a = d1, b = d2;
  const double difference = double(dir1) - dir2;  // no int overflow at extreme directions
  const double cosine = difference >= -CosRange && difference <= CosRange ? costable.value[int(difference) + CosRange]
                                                                          : std::cos(difference * M_PI / 180.0);
  return std::sqrt(a * a + b * b - 2 * a * b * cosine);
}
