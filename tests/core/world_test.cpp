// World state helpers: the fresh records of the init reply, the distance
// between two sightings, and lower-casing.
#include "core/world.h"

#include <gtest/gtest.h>

#include "core/agent.h"
#include "frame/state.h"

namespace {

TEST(World, InitinfoMakesFreshRecords) {
  resetstate();
  world.Turn = 77;
  world.Ball = BallInfo{40, 3, 4, 1, 2};
  world.FlagBR50 = ObjectInfo{40, 9, 9};
  world.LineB = ObjectInfo{40, 9, 9};
  world.TeamPlayer[10] = ObjectInfo{40, 9, 9};
  initinfo();
  EXPECT_EQ(world.Turn, 0);
  EXPECT_EQ(world.Ball.turn, -1);
  EXPECT_EQ(world.Ball.distance, 0);
  EXPECT_EQ(world.Ball.directionChange, 0);
  EXPECT_EQ(world.FlagBR50.turn, -1);
  EXPECT_EQ(world.FlagBR50.distance, 0);
  EXPECT_EQ(world.LineB.turn, -1);
  for (int i = 0; i < 11; i++) {
    EXPECT_EQ(world.TeamPlayer[i].turn, 10);
    EXPECT_EQ(world.TeamPlayer[i].distance, 0);
    EXPECT_EQ(world.OppPlayer[i].turn, 10);
  }
}

TEST(World, GetlengthByTheLawOfCosines) {
  struct {
    float d1;
    int dir1;
    float d2;
    int dir2;
    double length;
  } const cases[] = {
      {10, 30, 4, 30, 6},          // same direction: the difference
      {10, 90, 4, -90, 14},        // opposite: the sum
      {3, 0, 4, 90, 5},            // right angle
      {3, -45, 4, 45, 5},          // right angle across the body line
      {2.5f, 170, 2.5f, -190, 0},  // the same direction written twice
      {0, 0, 7, 123, 7},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(getlength(c.d1, c.dir1, c.d2, c.dir2), c.length, 1e-6) << c.d1 << " " << c.dir1;
    ObjectInfo a{1, c.d1, c.dir1};
    BallInfo b{1, c.d2, c.dir2, 0, 0};
    EXPECT_DOUBLE_EQ(getlength(a, b), getlength(c.d1, c.dir1, c.d2, c.dir2));
  }
}

TEST(World, StrlwrChangesOnlyAToZ) {
  char text[] = "(SEE 12 ((F C T) 1.5 -3) @[`{ \xc4\xd6 AZaz)";
  EXPECT_EQ(strlwr(text), text);
  EXPECT_STREQ(text, "(see 12 ((f c t) 1.5 -3) @[`{ \xc4\xd6 azaz)");
}

}  // namespace
