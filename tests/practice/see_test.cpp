// The visual message the practice server builds for known positions.
#include <gtest/gtest.h>

#include <tuple>
#include <utility>

#include "scene.h"

// Left goalie on its goal line, facing the right goal.
TEST(See, FlagsGoalsAndLineFromTheLeftGoal) {
  Scene s;
  const int me = s.add("tovi", {-50, 0}, 0, true);
  const std::string see = s.see(me);
  EXPECT_EQ(see.rfind("(see 0 ((f c) 50 0) ((f c t) 60.5 -34) ((f c b) 60.5 34) ((f r t) 108 -18)", 0), 0u) << see;
  const auto seen = objects(see);
  const std::pair<const char*, const char*> expected[] = {
      {"g r", "102.5 0"},       {"f g r t", "102.7 -4"}, {"G", "2.5 180"},  // the own goal behind
      {"f p l c", "14 0 0 0"},                                              // within 20 m: change values
      {"f t l 10", "55.9 -44"},                                             // just inside the cone
      {"f r b 30", "111.6 16"}, {"b", "50 0"},           {"l r", "102.5 90"},
  };
  for (const auto& [name, values] : expected) EXPECT_EQ(seen.count(name) ? seen.at(name) : "-", values) << name;
  for (const char* hidden : {"f t l 20", "g l", "f g l t", "f l 0", "l l", "l t", "l b", "F"})
    EXPECT_EQ(seen.count(hidden), 0u) << hidden;
  EXPECT_EQ(see.back(), ')');
}

// The line of sight meets one line from inside the field, up to two from
// outside (in the order l, r, t, b); the direction is s - 90 or s + 90.
TEST(See, LineRule) {
  struct Case {
    Vec pos;
    double view;
    const char* lines;
  } cases[] = {
      {{0, 0}, 0, "((l r) 52.5 90)"},
      {{0, 0}, 180, "((l l) 52.5 90)"},
      {{0, 0}, -90, "((l t) 34 90)"},
      {{0, 0}, 30, "((l r) 60.6 60)"},
      {{0, 0}, 40, "((l b) 52.9 -40)"},
      {{0, 0}, -30, "((l r) 60.6 -60)"},
      {{-3, 0}, -28, "((l r) 62.9 -62)"},
      {{-3, -20}, 77.5, "((l b) 55.3 -77)"},             // as recorded from the official server
      {{40, 30}, 45, "((l b) 5.7 -45)"},                 // toward the corner, the nearer line only
      {{0, -36}, 80, "((l t) 2 -80) ((l b) 71.1 -80)"},  // outside: in at the top, out at the bottom
      {{60, 0}, 170, "((l l) 114.2 -80) ((l r) 7.6 -80)"},
      {{60, 0}, 0, ""},  // looking away from the field
  };
  for (const Case& c : cases) {
    Scene s;
    const int me = s.add("tovi", c.pos, c.view);
    const std::string see = s.see(me);
    const size_t first = see.find("((l ");
    const std::string lines = first == std::string::npos ? "" : see.substr(first, see.size() - first - 1);
    EXPECT_EQ(lines, c.lines) << c.pos.x << "," << c.pos.y << " view " << c.view;
  }
}

// A right player moved to the same kick-off place and turned by 180 degrees
// sees the mirror image of what the left one sees.
TEST(See, RightSideSeesTheFieldTurned) {
  Scene s;
  const int left = s.add("tovi", {0, 0}, 0);
  const int right = s.add("opp", {0, 0}, 0);
  s.g.mode = BeforeKickOff;
  s.command(left, CmdMove, -20, -20);
  s.command(right, CmdMove, -20, -20);
  game_step(s.g);
  s.command(left, CmdTurn, 45);
  s.command(right, CmdTurn, 45);
  game_step(s.g);
  s.command(right, CmdTurn, 180);
  game_step(s.g);
  EXPECT_DOUBLE_EQ(s.g.players[right].pos.x, 20);
  EXPECT_DOUBLE_EQ(s.g.players[right].pos.y, 20);

  auto mirrored = [](std::string name) {
    for (size_t i = 1; i < name.size(); ++i) {
      char& c = name[i];
      c = c == 'l' ? 'r' : c == 'r' ? 'l' : c == 't' ? 'b' : c == 'b' ? 't' : c;
    }
    return name;
  };
  auto mine = objects(s.see(left)), theirs = objects(s.see(right));
  mine.erase("p \"opp\"");
  theirs.erase("p \"tovi\"");
  std::map<std::string, std::string> turned;
  for (const auto& [name, values] : mine) turned[mirrored(name)] = values;
  EXPECT_EQ(turned, theirs);
  EXPECT_GT(turned.size(), 20u);
}

// Objects outside the view cone but within 3 m: a lone upper-case letter.
TEST(See, CloseObjectsBehind) {
  Scene s;
  const int me = s.add("tovi", {-51, 0}, 0);
  const int mate = s.add("tovi", {-53, 1}, 0);
  s.add("tovi", {-55, -3}, 0);  // 5 m behind: not seen
  s.g.ball = {-51, -2};
  const auto seen = objects(s.see(me));
  EXPECT_EQ(seen.at("G"), "1.5 180");
  EXPECT_EQ(seen.at("B"), "2 -90");
  EXPECT_EQ(seen.at("P"), "2.2 153");
  EXPECT_EQ(seen.count("F"), 0u);  // "f g l b" at 7.2 m is too far
  const auto from_mate = objects(s.see(mate));
  EXPECT_EQ(from_mate.count("P"), 0u);  // the player ahead is seen, not close
  EXPECT_EQ(from_mate.count("p \"tovi\" 1"), 1u);
  const int post = s.add("tovi", {-51, 6}, 0);
  EXPECT_EQ(objects(s.see(post)).at("F"), "1.8 146");  // "f g l b"
}

// Players: number kept up to 30 m, team up to 50 m, then a bare p.
TEST(See, PlayerNamesDropWithDistance) {
  struct Case {
    double dist;
    bool goalie;
    const char* part;
  } cases[] = {
      {10, false, "((p \"opp\" 1) 10 0 0 0 180 180)"},
      {10, true, "((p \"opp\" 1 goalie) 10 0 0 0 180 180)"},
      {25, false, "((p \"opp\" 1) 25 0 0 0 180 180)"},
      {35, false, "((p \"opp\") 35 0)"},
      {45, false, "((p \"opp\") 45 0)"},
      {55, false, "((p) 55 0)"},
      {70, false, "((p) 70 0)"},
  };
  for (const Case& c : cases) {
    Scene s;
    const int me = s.add("tovi", {-40, 0}, 0);
    s.add("opp", {-40 + c.dist, 0}, 180, c.goalie);
    EXPECT_NE(s.see(me).find(c.part), std::string::npos) << c.dist << ": " << s.see(me);
  }
}

TEST(See, ChangeValuesWithinTwentyMetres) {
  Scene s;
  const int me = s.add("tovi", {0, 0}, 0);
  const int other = s.add("opp", {10, 9}, 90);
  s.g.players[me].vel = {0.5, 0};
  s.g.players[other].vel = {0, 0.3};
  s.g.players[other].neck = -30;
  s.g.ball = {15, 0};
  s.g.ballvel = {-1, 0};
  const auto seen = objects(s.see(me));
  EXPECT_EQ(seen.at("b"), "15 0 -1.5 0");
  EXPECT_EQ(seen.at("f p r c"), "36 0");  // no change values beyond 20 m
  EXPECT_EQ(seen.at("p \"opp\" 1"), "13.5 42 -0.17 2.4 90 60");
}

// With noise, distances come in the official server's steps: the values below
// are those it sent to its goalie standing on (-50, 0).
TEST(See, NoiseStepsDistances) {
  Scene s;
  const int me = s.add("tovi", {-50, 0}, 0, true);
  s.add("tovi", {-20, 0}, 0);
  s.add("opp", {50, 0}, 180);
  char buf[8192];
  int n = build_see(s.g, me, 12345, buf, sizeof buf);
  std::string see(buf, n);
  for (const char* part : {"((f c) 49.9 0", "((f c t) 60.3 -34)", "((g r) 102.5 0)", "((f r t 30) 111.1 ",
                           "((f p r b) 88.2 13)", "((b) 49.4 0", " 30 0", " 99.5 0)"})
    EXPECT_NE(see.find(part), std::string::npos) << part << " in " << see;

  // The distance change comes as the shown distance times a share in steps of
  // 0.02, as the official server sent "((b) 16.4 0 0.328" and "((b) 8.2 0 -0.164".
  for (const auto& [x, speed, part] :
       {std::tuple{-33.6, 0.3, "((b) 16.4 0 0.328 0)"}, std::tuple{-41.8, -0.15, "((b) 8.2 0 -0.164 0)"}}) {
    s.g.ball = {x, 0};
    s.g.ballvel = {speed, 0};
    n = build_see(s.g, me, 12345, buf, sizeof buf);
    see.assign(buf, n);
    EXPECT_NE(see.find(part), std::string::npos) << part << " in " << see;
  }
}

// Standing on a flag, on the ball and on another player, looking along a line.
TEST(See, DegeneratePlaces) {
  Scene s;
  const int me = s.add("tovi", {0, 0}, 0);
  s.add("opp", {0, 0}, 0);
  s.g.ball = {0, 0};
  const std::string see = s.see(me);
  EXPECT_EQ(see.find("nan"), std::string::npos) << see;
  EXPECT_NE(see.find("((f c) 0 0 0 0)"), std::string::npos) << see;
  const int corner = s.add("tovi", {-52.5, -34}, 0);  // along the top line
  EXPECT_EQ(s.see(corner).find("nan"), std::string::npos) << s.see(corner);
}

TEST(See, BodyMessage) {
  Scene s;
  const int me = s.add("tovi", {0, 0}, 30);
  s.g.cycle = 201;
  s.command(me, CmdDash, 100);
  s.command(me, CmdTurnNeck, 20);
  s.g.mode = PlayOn;
  game_step(s.g);
  char buf[512];
  build_sense_body(s.g, me, buf, sizeof buf);
  EXPECT_STREQ(buf,
               "(sense_body 202 (view_mode high normal) (stamina 7945 1) (speed 0.24 -20) (head_angle 20) "
               "(kick 0) (dash 1) (turn 0) (say 0) (turn_neck 1))");
}
