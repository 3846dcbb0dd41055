// Goalie position estimate: the position from the flags of this cycle, the
// printed line and the situation codes with their bounds.
#include "goalie/position.h"

#include "field/behaviour.h"

namespace {

// The pointer to member lets a table row name the flag of World it fills in.
struct Sighting {
  ObjectInfo World::*flag;
  float distance;
  int relative;  // flag direction minus AttackAngle
};

// With distance d and relative direction r, x is the flag's x minus d·cos r, where the centre
// flags have x = 0 and the corner flags -54. y is the flag's y, -34 for top and 34 for bottom,
// minus d·sin r on the left and plus it on the right. So a left corner top at 4 metres and -90
// gives x = -54 and y = -34 + 4 = -30.
TEST(GolieInfo, PositionFromTheLastUsableFlag) {
  struct Case {
    const char* what;
    int side;
    std::vector<Sighting> flags;
    double x, y;
  } cases[] = {
      {"left, centre top", 0, {{&World::FlagCT, 30, 0}}, -30, -34},
      {"right, centre top", 1, {{&World::FlagCT, 30, 0}}, -30, -34},
      {"left, centre top at 90", 0, {{&World::FlagCT, 10, 90}}, 0, -44},
      {"right, centre top at 90", 1, {{&World::FlagCT, 10, 90}}, 0, -24},
      {"left, centre bottom at -90", 0, {{&World::FlagCB, 10, -90}}, 0, 44},
      {"right, centre bottom at -90", 1, {{&World::FlagCB, 10, -90}}, 0, 24},
      {"left, corner top", 0, {{&World::FlagLT, 4, -180}}, -50, -34},
      {"left, corner top at -90", 0, {{&World::FlagLT, 4, -90}}, -54, -30},
      {"right, corner top at 90", 1, {{&World::FlagRT, 4, 90}}, -54, -30},
      {"right, corner bottom at 180", 1, {{&World::FlagRB, 4, 180}}, -50, 34},
      {"left, corner bottom wins over centre top", 0, {{&World::FlagCT, 30, 0}, {&World::FlagLB, 4, -180}}, -50, 34},
      {"right flags ignored on the left", 0, {{&World::FlagCB, 30, 0}, {&World::FlagRT, 4, 0}}, -30, 34},
      {"left flags ignored on the right", 1, {{&World::FlagCB, 30, 0}, {&World::FlagLB, 4, 0}}, -30, 34},
  };
  for (const Case& c : cases) {
    freshgame();
    seeball(40, 0);
    world.AgentSide = c.side;
    // An angle other than zero makes a forgotten subtraction of AttackAngle show up in the
    // results.
    world.AttackAngle = 35;
    // The dot binds tighter than the .* operator, so this reads world.*(s.flag). The sum is stored
    // unwrapped, for example 215 for a relative 180, which the sine and cosine do not mind.
    for (const Sighting& s : c.flags) world.*s.flag = seen(s.distance, s.relative + world.AttackAngle);
    testing::internal::CaptureStdout();
    golieinfo();
    testing::internal::GetCapturedStdout();
    // A tolerance is needed because the angle is rounded to single precision, so the cosine of 90
    // degrees is not exactly 0.
    EXPECT_NEAR(world.golie_x, c.x, 1e-5) << c.what;
    EXPECT_NEAR(world.golie_y, c.y, 1e-5) << c.what;
  }
}

// Without a usable flag the stored position is kept rather than cleared: the second call prints
// the values set by hand. The third call has the flag in the current cycle again and overwrites
// them.
TEST(GolieInfo, PrintsThePositionAlsoWithoutAUsableFlag) {
  freshgame();
  seeball(40, 0);
  world.FlagCT = seen(30, 0);
  world.FlagCT.turn--;  // seen in the previous cycle only
  testing::internal::CaptureStdout();
  golieinfo();
  world.golie_x = -12.5;
  world.golie_y = 3.25;
  golieinfo();
  world.FlagCT.turn++;
  golieinfo();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "golie_x=0.000000,gloie_y=0.000000\n"
            "golie_x=-12.500000,gloie_y=3.250000\n"
            "golie_x=-30.000000,gloie_y=-34.000000\n");
}

// Code 1 needs a ball in front, at most 2.0 metres away and less than half a metre to the side: at
// 1 metre, 29 degrees gives 0.485 and passes. A goal kick rules code 1 out. Otherwise a ball below
// 15 metres with x below -40 gives 2, one below 30 metres with x below -49 gives 3, and the rest
// give 0. These bounds are strict.
TEST(GolieInfo, SituationCode) {
  struct Case {
    float distance;
    int direction;
    const char* eventtype;
    double x;
    int code;
  } cases[] = {
      {2.0f, 0, "", 0, 1},          {2.01f, 0, "", 0, 0},       {0, 0, "", 0, 1},         {1, 29, "", 0, 1},
      {1, -29, "", 0, 1},           {1, 30, "", 0, 0},  // 2·by is a hair above 1.0
      {1, -30, "", 0, 0},           {1, 31, "", 0, 0},          {1, 180, "", 0, 0},       {1, 0, "free_kick_", -45, 1},
      {1, 0, "goal_kick_", -45, 2}, {1, 0, "goal_kick_", 0, 0}, {14.9f, 0, "", -40.1, 2}, {14.9f, 0, "", -40.0, 0},
      {15.0f, 0, "", -49.1, 3},     {29.9f, 40, "", -49.1, 3},  {30.0f, 0, "", -50, 0},   {20, 0, "", -49.0, 0},
  };
  for (const Case& c : cases) {
    freshgame();
    seeball(c.distance, c.direction);
    std::snprintf(world.Eventtype, sizeof world.Eventtype, "%s", c.eventtype);
    world.golie_x = c.x;
    testing::internal::CaptureStdout();
    EXPECT_EQ(golieinfo(), c.code) << "ball " << c.distance << " at " << c.direction << ", " << c.eventtype << ", x "
                                   << c.x;
    testing::internal::GetCapturedStdout();
  }
}

// The comparison is exact because the rounding matters: the single-precision value for 30 degrees
// lies slightly above π/6, which is why a ball at 1 metre and 30 degrees just misses the catch
// area in the situation codes.
TEST(DegToRad, RoundedToSinglePrecision) {
  EXPECT_EQ(deg_to_rad(30), float(30 * 3.141592653589793 / 180));
  EXPECT_GT(double(deg_to_rad(30)), 3.141592653589793 / 6);
  EXPECT_EQ(deg_to_rad(-180), float(-3.141592653589793));
}

}  // namespace
