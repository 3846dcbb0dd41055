// Referee of the practice server: restarts, goals, the held ball, moves,
// body commands per step and the game clock.
#include <gtest/gtest.h>

#include <cmath>

#include "scene.h"

namespace {

using Words = std::vector<std::string>;

// Runs steps until the referee says something; returns the words.
Words step_until_said(Scene& s, int max_steps = 200) {
  for (int i = 0; i < max_steps; ++i) {
    game_step(s.g);
    if (s.g.nsaid > 0) return s.said();
  }
  return {};
}

}  // namespace

// The ball leaves the field in play_on: who restarts, and where.
TEST(Referee, BallLeavingTheField) {
  struct Case {
    const char* what;
    Vec from, vel;
    int last_touch;
    Words said;
    Vec ball;
  } cases[] = {
      {"over the top touchline", {10, -33}, {1, -2}, 0, {"kick_in_r"}, {11, -34}},
      {"over the bottom touchline", {-20, 33.5}, {0, 1}, 1, {"kick_in_l"}, {-20, 34}},
      {"on the touchline, not wholly over", {-20, 33.5}, {0, 0.58}, 1, {}, {-20, 34.08}},
      {"into the right goal", {51, 2}, {2, 0}, 0, {"goal_l_1"}, {53, 2}},
      {"into the left goal", {-51, -6}, {-3, 0}, 0, {"goal_r_1"}, {-54, -6}},
      {"beside the right post, last touch left", {51, 8}, {2, 0}, 0, {"goal_kick_r"}, {47, 9.16}},
      {"beside the right post, last touch right", {51, -8}, {2, 0}, 1, {"corner_kick_l"}, {51.5, -33}},
      {"beside the left post, last touch left", {-51, 10}, {-2, 0}, 0, {"corner_kick_r"}, {-51.5, 33}},
      {"across the post line, not between the posts", {51.5, 6.5}, {2, 2}, 0, {"goal_kick_r"}, {47, 9.16}},
      {"over the corner, goal line first", {52, 33}, {2, 1}, 1, {"corner_kick_l"}, {51.5, 33}},
  };
  for (const Case& c : cases) {
    Scene s;
    s.add("tovi", {0, 0}, 0);
    s.add("opp", {0, 10}, 0);
    s.g.mode = PlayOn;
    s.g.ball = c.from;
    s.g.ballvel = c.vel;
    s.g.last_touch = c.last_touch;
    EXPECT_EQ(step_until_said(s, 1), c.said) << c.what;
    EXPECT_NEAR(s.g.ball.x, c.ball.x, 1e-9) << c.what;
    EXPECT_NEAR(s.g.ball.y, c.ball.y, 1e-9) << c.what;
  }
}

TEST(Referee, GoalStopsTheClockUntilTheOtherSideKicksOff) {
  Scene s;
  const int l = s.add("tovi", {0, 0}, 0);
  const int r = s.add("opp", {20, 0}, 0);
  s.g.mode = PlayOn;
  s.g.cycle = 1200;
  s.g.ball = {51, 0};
  s.g.ballvel = {2, 0};
  EXPECT_EQ(step_until_said(s, 1), Words{"goal_l_1"});
  EXPECT_EQ(s.g.score[0], 1);
  EXPECT_EQ(s.g.cycle, 1201);  // the step began in play: its cycle counts
  // During the pause moves are allowed (the right one mirrored), but not into
  // the other half, for either side.
  const Command over = {CmdMove, {5, 0}};
  EXPECT_STREQ(game_command(s.g, r, over), "(warning moving_to_opponent_field)");
  EXPECT_STREQ(game_command(s.g, l, over), "(warning moving_to_opponent_field)");
  game_step(s.g);
  EXPECT_DOUBLE_EQ(s.g.players[r].pos.x, 20);
  s.command(l, CmdMove, -10, 5);
  s.command(r, CmdMove, -10, 5);
  const int paused = s.g.step;
  EXPECT_EQ(step_until_said(s), Words{"kick_off_r"});
  EXPECT_EQ(s.g.step - paused, GoalPauseSteps - 1);
  EXPECT_EQ(s.g.said_cycle[0], 1201);  // goal and kick-off carry the same cycle,
  EXPECT_EQ(s.g.cycle, 1202);          // and the clock runs on in the kick-off's step
  EXPECT_DOUBLE_EQ(s.g.players[r].pos.x, 10);
  EXPECT_DOUBLE_EQ(s.g.players[r].pos.y, -5);
  EXPECT_DOUBLE_EQ(s.g.ball.x, 0);
  // Only the kick-off side may kick; its kick starts play.
  s.g.players[l].pos = {-0.5, 0};
  s.command(l, CmdKick, 50, 0);
  game_step(s.g);
  EXPECT_EQ(s.g.mode, KickOff);
  s.g.players[r].pos = {0.5, 0};
  s.g.players[r].body = 180;
  s.command(r, CmdKick, 50, 0);
  game_step(s.g);
  EXPECT_EQ(s.said(), Words{"play_on"});
  EXPECT_LT(s.g.ballvel.x, -1);
  char name[24];
  s.g.mode = AfterGoal, s.g.mode_side = 1, s.g.score[1] = 3;
  playmode_name(s.g, name, sizeof name);
  EXPECT_STREQ(name, "goal_r_3");
  playmode_name(s.g, name, sizeof name, false);  // as a late player's init reply names it
  EXPECT_STREQ(name, "goal_r");
}

TEST(Referee, GoalieHoldsTheBallThenKicksItBackIntoPlay) {
  Scene s;
  const int keeper = s.add("tovi", {-48, 0}, 0, true);
  const int mate = s.add("tovi", {-40, 0}, 0);
  s.g.mode = PlayOn;
  s.g.ball = {-47, 0.3};  // 1 m ahead, 0.3 m aside
  s.command(keeper, CmdCatch, 0);
  game_step(s.g);
  EXPECT_EQ(s.said(), (Words{"goalie_catch_ball_l", "free_kick_l"}));
  EXPECT_EQ(s.g.holder, keeper);

  // Two moves, clamped to the penalty area; the ball goes along; a third move is refused.
  s.command(keeper, CmdMove, 0, -50);
  game_step(s.g);
  EXPECT_DOUBLE_EQ(s.g.players[keeper].pos.x, -36);
  EXPECT_DOUBLE_EQ(s.g.players[keeper].pos.y, -20.16);
  EXPECT_NEAR(distance(s.g.players[keeper].pos, s.g.ball), HeldBallDistance, 1e-9);
  s.command(keeper, CmdMove, -45, 0);
  game_step(s.g);
  s.command(keeper, CmdMove, -40, 0);
  game_step(s.g);
  EXPECT_DOUBLE_EQ(s.g.players[keeper].pos.x, -45);
  EXPECT_EQ(s.g.players[keeper].refused_moves, 1);

  // Nobody else may play the held ball; the goalie's kick restarts play.
  s.g.players[mate].pos = {-44.5, 0.5};
  s.command(mate, CmdKick, 100, 0);
  game_step(s.g);
  EXPECT_EQ(s.g.holder, keeper);
  s.command(keeper, CmdKick, 100, 0);
  game_step(s.g);
  EXPECT_EQ(s.said(), Words{"play_on"});
  EXPECT_EQ(s.g.holder, -1);
  EXPECT_GT(s.g.ballvel.x, 1);
}

TEST(Referee, CatchOnlyInPlayOnAndInsideTheCatchArea) {
  struct Case {
    const char* what;
    Mode mode;
    bool goalie;
    Vec ball;
    double dir;
    bool caught;
  } cases[] = {
      {"straight ahead", PlayOn, true, {-46.9, 0}, 0, true},
      {"along the catch direction", PlayOn, true, {-48, 1.1}, 90, true},
      {"1.3 m ahead", PlayOn, true, {-46.7, 0}, 0, false},
      {"0.6 m aside", PlayOn, true, {-47.5, 0.6}, 0, false},
      {"behind", PlayOn, true, {-48.5, 0}, 0, false},
      {"during a kick-in", KickIn, true, {-47.5, 0}, 0, false},
      {"by a field player", PlayOn, false, {-47.5, 0}, 0, false},
  };
  for (const Case& c : cases) {
    Scene s;
    const int who = s.add("tovi", {-48, 0}, 0, c.goalie);
    s.g.mode = c.mode;
    s.g.ball = c.ball;
    s.command(who, CmdCatch, c.dir);
    game_step(s.g);
    EXPECT_EQ(s.g.holder == who, c.caught) << c.what;
  }
}

TEST(Referee, MovesAndOneBodyCommandPerStep) {
  Scene s;
  const int p = s.add("tovi", {0, -37}, 0);
  s.command(p, CmdMove, -20, 10);
  s.command(p, CmdTurn, 90);      // second body command in the step: no effect
  s.command(p, CmdTurnNeck, 30);  // not a body command
  game_step(s.g);
  const Player& me = s.g.players[p];
  EXPECT_DOUBLE_EQ(me.pos.x, -20);
  EXPECT_DOUBLE_EQ(me.body, 0);
  EXPECT_DOUBLE_EQ(me.neck, 30);
  EXPECT_EQ(me.extra_body, 1);
  EXPECT_EQ(me.extra_body_placing, 1);
  s.command(p, CmdTurn, 90);
  game_step(s.g);
  EXPECT_DOUBLE_EQ(me.body, 90);
  EXPECT_EQ(me.extra_body, 1);

  s.g.mode = PlayOn;
  s.command(p, CmdMove, -30, 0);
  game_step(s.g);
  EXPECT_DOUBLE_EQ(me.pos.x, -20);
  EXPECT_EQ(me.refused_moves, 1);
  EXPECT_EQ(me.count[CmdMove], 2);
  EXPECT_EQ(me.count[CmdTurn], 2);

  // Turning is harder at speed; dashes spend stamina.
  s.command(p, CmdDash, 100);
  game_step(s.g);
  EXPECT_DOUBLE_EQ(me.stamina, StaminaMax - 100 + StaminaRecovery);
  const double speed = std::hypot(me.vel.x, me.vel.y);
  s.command(p, CmdTurn, 60);
  game_step(s.g);
  EXPECT_NEAR(me.body, 90 + 60 / (1 + InertiaMoment * speed), 1e-9);
}

// A player running into the ball stops where it touches it; players do not
// pass through each other either.
// As the official game log shows them: in play a player that runs into the
// ball keeps its place and pushes the ball off along the line between them;
// while a restart waits the ball lies still and the player is put back; two
// players go apart by half the overlap each. Every velocity turns round to a
// tenth.
TEST(Referee, CollisionsWithTheBallAndPlayers) {
  for (const Mode mode : {PlayOn, KickIn}) {
    SCOPED_TRACE(mode == PlayOn ? "play_on" : "kick_in");
    Scene s;
    const int runner = s.add("tovi", {-38, 33}, 90);
    s.add("opp", {10, 0}, 180);
    s.g.mode = mode;
    s.g.mode_side = 0;  // the runner's own restart: nobody is kept off
    s.g.ball = {-37.8, 34};
    s.g.players[runner].vel = {0, 1.1};  // ends at (-38, 34.1), 0.224 from the ball
    game_step(s.g);
    const Player& p = s.g.players[runner];
    const double touching = PlayerSize + BallSize;
    EXPECT_NEAR(distance(p.pos, s.g.ball), touching, 1e-9);
    const Vec u = {0.2 / std::hypot(0.2, 0.1), -0.1 / std::hypot(0.2, 0.1)};  // from the player to the ball
    if (mode == PlayOn) {
      EXPECT_NEAR(p.pos.x, -38, 1e-9);
      EXPECT_NEAR(p.pos.y, 34.1, 1e-9);
      EXPECT_NEAR(s.g.ball.x, -38 + touching * u.x, 1e-9);
      EXPECT_NEAR(s.g.ball.y, 34.1 + touching * u.y, 1e-9);  // pushed back into the field
    } else {
      EXPECT_DOUBLE_EQ(s.g.ball.x, -37.8);
      EXPECT_DOUBLE_EQ(s.g.ball.y, 34);
      EXPECT_NEAR(p.pos.x, -37.8 - touching * u.x, 1e-9);
      EXPECT_NEAR(p.pos.y, 34 - touching * u.y, 1e-9);
    }
    EXPECT_NEAR(p.vel.y, -0.1 * 1.1 * PlayerDecay, 1e-9);
  }

  Scene s;
  const int a = s.add("tovi", {0, 0}, 0);
  const int b = s.add("opp", {0.5, 0}, 180);  // 0.1 of overlap
  s.g.mode = PlayOn;
  s.g.ball = {20, 20};
  s.g.players[b].vel = {0, 0.3};
  s.g.players[b].pos = {0.5, -0.3};  // steps to (0.5, 0)
  game_step(s.g);
  EXPECT_NEAR(s.g.players[a].pos.x, -0.05, 1e-9);
  EXPECT_NEAR(s.g.players[b].pos.x, 0.55, 1e-9);
  EXPECT_NEAR(s.g.players[b].vel.y, -0.1 * 0.3 * PlayerDecay, 1e-9);
  EXPECT_TRUE(s.g.players[a].state & StatePlayerCollide);
}

TEST(Referee, KickOffWhenTheExpectedPlayersAreThereOrTheWaitRunsOut) {
  Scene s;  // two players expected, 300 steps of wait
  s.g.cycle = 5000;
  const int l = s.add("tovi", {0, 0}, 0);
  EXPECT_EQ(step_until_said(s, 100), Words{});
  const int r = s.add("opp", {0, 0}, 0);
  s.command(l, CmdMove, -1, 0);
  s.command(r, CmdMove, -3, 0);  // into the centre circle: put back on its edge
  game_step(s.g);
  EXPECT_DOUBLE_EQ(s.g.players[l].pos.x, -1);
  EXPECT_NEAR(s.g.players[r].pos.x, CentreCircleRadius + PlayerSize, 1e-9);  // out with its whole body
  EXPECT_EQ(step_until_said(s, PlacementSteps - 2), Words{});
  EXPECT_EQ(step_until_said(s, 1), Words{"kick_off_l"});
  EXPECT_EQ(s.g.said_cycle[0], 5000);  // the clock stood still before the kick-off
  EXPECT_EQ(s.g.cycle, 5001);          // and runs from its step on
  game_step(s.g);
  EXPECT_EQ(s.g.cycle, 5002);

  Scene alone;
  alone.add("tovi", {0, 0}, 0);
  EXPECT_EQ(step_until_said(alone, 299), Words{});
  EXPECT_EQ(step_until_said(alone, 1), Words{"kick_off_l"});
}

TEST(Referee, HalfTimeAndTimeOver) {
  Scene s;
  s.add("tovi", {0, 0}, 0);
  s.add("opp", {0, 0}, 0);
  s.g.mode = PlayOn;
  s.g.cycle = 2998;
  EXPECT_EQ(step_until_said(s), (Words{"half_time", "before_kick_off"}));
  EXPECT_EQ(s.g.cycle, 3000);
  EXPECT_EQ(step_until_said(s), Words{"kick_off_r"});
  EXPECT_EQ(s.g.said_cycle[0], 3000);
  EXPECT_EQ(s.g.cycle, 3001);
  // Nobody kicks off: a drop ball after a while.
  EXPECT_EQ(step_until_said(s), (Words{"drop_ball", "play_on"}));
  s.g.cycle = 5998;
  EXPECT_EQ(step_until_said(s), (Words{"time_up", "time_over"}));
  EXPECT_EQ(s.g.cycle, 6000);
  EXPECT_TRUE(s.g.over);
  step_until_said(s, 10);
  EXPECT_EQ(s.g.cycle, 6000);

  Scene alone;  // one team: the empty side still has the second half's kick-off
  const int p = alone.add("tovi", {0, 0}, 0);
  alone.g.mode = PlayOn;
  alone.g.cycle = 2999;
  alone.g.players[p].stamina = 100;
  alone.g.players[p].capacity = 10;
  EXPECT_EQ(step_until_said(alone), (Words{"half_time", "before_kick_off"}));
  EXPECT_DOUBLE_EQ(alone.g.players[p].stamina, StaminaMax);  // rested in the break
  EXPECT_DOUBLE_EQ(alone.g.players[p].capacity, StaminaCapacity);
  EXPECT_EQ(step_until_said(alone, HalfTimeSteps), Words{"kick_off_r"});
  alone.g.players[p].pos = {0.5, 0};
  alone.command(p, CmdKick, 50, 0);  // not its kick-off
  EXPECT_EQ(step_until_said(alone), (Words{"drop_ball", "play_on"}));
  EXPECT_EQ(alone.g.cycle, 3101);  // 100 cycles after the kick-off's
  EXPECT_EQ(alone.g.players[p].ball_kicks, 0);
}

// A restart of one side: the other side may not play the ball and is kept
// off it; nobody taking it makes a drop ball, out of a penalty area.
TEST(Referee, RestartsOfEitherSideKeepTheOtherOff) {
  constexpr double Keep = KickOffMargin + PlayerSize;
  struct Case {
    const char* what;
    Mode mode;
    int side;
    Vec ball, opponent;
    Vec opponent_after, dropped_at;
  } cases[] = {
      {"kick-in right, left player near", KickIn, 1, {10, 34}, {10, 30}, {10, 34 - Keep}, {10, 34}},
      {"kick-in right, left player beyond the line", KickIn, 1, {10, 34}, {10, 36}, {10, 34 - Keep}, {10, 34}},
      {"kick-in left, right player near", KickIn, 0, {-10, -34}, {-12, -34}, {-10 - Keep, -34}, {-10, -34}},
      {"corner right, left player near", CornerKick, 1, {-51.5, 33}, {-51.5, 30}, {-51.5, 33 - Keep}, {-51.5, 33}},
      {"free kick left, right player far", FreeKick, 0, {0, 0}, {20, 0}, {20, 0}, {0, 0}},
      {"goal kick right, left player in the area",
       GoalKick,
       1,
       {47, 9.16},
       {40, 5},
       {PenaltyLineX - PlayerSize, 5},
       {PenaltyLineX, PenaltyHalfWidth}},
      {"goal kick left, right player in the area",
       GoalKick,
       0,
       {-47, -9.16},
       {-45, 0},
       {-PenaltyLineX + PlayerSize, 0},
       {-PenaltyLineX, -PenaltyHalfWidth}},
  };
  for (const Case& c : cases) {
    Scene s;
    const int l = s.add("tovi", {-30, 0}, 0);
    const int r = s.add("opp", {30, 0}, 180);
    const int opp = c.side == 0 ? r : l;
    s.g.mode = c.mode;
    s.g.mode_side = c.side;
    s.g.ball = c.ball;
    s.g.players[opp].pos = c.opponent;
    game_step(s.g);
    EXPECT_NEAR(s.g.players[opp].pos.x, c.opponent_after.x, 1e-9) << c.what;
    EXPECT_NEAR(s.g.players[opp].pos.y, c.opponent_after.y, 1e-9) << c.what;
    if (c.mode != GoalKick && distance(c.opponent, c.ball) < Keep) {  // running in again: put back, it stands
      s.g.players[opp].vel = {(c.ball.x - c.opponent_after.x) / 20, (c.ball.y - c.opponent_after.y) / 20};
      game_step(s.g);
      EXPECT_NEAR(distance(s.g.players[opp].pos, c.ball), Keep, 1e-9) << c.what;
      EXPECT_EQ(s.g.players[opp].vel.x, 0) << c.what;
    }
    s.g.players[opp].pos = {c.ball.x + 0.5, c.ball.y};
    s.command(opp, CmdKick, 100, 0);
    game_step(s.g);
    EXPECT_EQ(s.g.mode, c.mode) << c.what;
    EXPECT_EQ(s.g.players[opp].ball_kicks, 0) << c.what;
    EXPECT_EQ(step_until_said(s), (Words{"drop_ball", "play_on"})) << c.what;
    EXPECT_EQ(s.g.mode_steps, 0) << c.what;
    EXPECT_NEAR(s.g.ball.x, c.dropped_at.x, 1e-9) << c.what;
    EXPECT_NEAR(s.g.ball.y, c.dropped_at.y, 1e-9) << c.what;
    EXPECT_GE(distance(s.g.players[opp].pos, s.g.ball), Keep - 1e-9) << c.what;  // out of the circle round it
  }
}

// Each goalie catches only in its own penalty area; the right one's moves
// while holding the ball are mirrored and clamped to its area.
// Caught outside its own penalty area (as the official records show at a
// corner), the ball goes to the other side after a catch fault.
TEST(Referee, EachGoalieCatchesInItsOwnArea) {
  struct Case {
    const char* what;
    bool right;
    Vec at;
    bool caught;
    Words said;
  } cases[] = {
      {"left goalie in the left area", false, {-48, 0}, true, {"goalie_catch_ball_l", "free_kick_l"}},
      {"left goalie in the right area", false, {48, 0}, false, {"goalie_catch_ball_l", "catch_fault_l"}},
      {"left goalie at its corner", false, {-51.5, -32}, false, {"goalie_catch_ball_l", "catch_fault_l"}},
      {"right goalie in the right area", true, {48, 0}, true, {"goalie_catch_ball_r", "free_kick_r"}},
      {"right goalie in the left area", true, {-48, 0}, false, {"goalie_catch_ball_r", "catch_fault_r"}},
  };
  for (const Case& c : cases) {
    Scene s;
    const int lk = s.add("tovi", {-50, 0}, 0, true);
    const int rk = s.add("opp", {50, 0}, 180, true);
    const int who = c.right ? rk : lk;
    s.g.players[who].pos = c.at;
    s.g.mode = PlayOn;
    s.g.ball = {c.at.x + (c.right ? -1 : 1), c.at.y};
    s.command(who, CmdCatch, 0);
    game_step(s.g);
    EXPECT_EQ(s.g.holder == who, c.caught) << c.what;
    EXPECT_EQ(s.said(), c.said) << c.what;
    EXPECT_EQ(s.g.players[who].state & (StateCatch | StateCatchFault), StateCatch) << c.what;
    if (!c.caught) {
      EXPECT_EQ(step_until_said(s, FoulPauseSteps), Words{c.right ? "free_kick_l" : "free_kick_r"}) << c.what;
      continue;
    }
    s.command(who, CmdMove, -30, 0);  // own coordinates: 30 m before its goal, outside the area
    game_step(s.g);
    EXPECT_DOUBLE_EQ(s.g.players[who].pos.x, c.right ? PenaltyLineX : -PenaltyLineX) << c.what;
  }
}

// A goal kick is in play once the ball has left the penalty area, as the
// official records show it (the kick in goal_kick, play_on some cycles later).
TEST(Referee, GoalKickInPlayOnceOutOfThePenaltyArea) {
  Scene s;
  s.add("tovi", {20, 0}, 0);
  const int keeper = s.add("opp", {47.5, 9.16}, 180, true);
  s.g.mode = GoalKick, s.g.mode_side = 1, s.g.ball = {47, 9.16};
  s.command(keeper, CmdKick, 60, 0);
  game_step(s.g);
  EXPECT_EQ(s.g.mode, GoalKick);
  EXPECT_EQ(s.g.players[keeper].ball_kicks, 1);
  EXPECT_EQ(step_until_said(s, 20), Words{"play_on"});
  EXPECT_LT(s.g.ball.x, PenaltyLineX);
  EXPECT_GT(s.g.ball.x, PenaltyLineX - 2);
}

// Faults the referee calls: the ball stops, the clock stands while the fault
// is shown, then the other side has a free kick there.
TEST(Referee, FaultsGiveTheOtherSideAFreeKick) {
  {  // the taker of a restart plays the ball again before anybody else once it
     // has left the taker's reach; while it has not, the taker plays on (as the
     // official records show, 23 times in ten games)
    Scene near;
    const int q = near.add("tovi", {9.5, 5}, 0);
    near.g.mode = KickIn, near.g.mode_side = 0, near.g.ball = {10, 5};
    near.command(q, CmdKick, 20, 0);
    game_step(near.g);
    near.g.players[q].pos = {near.g.ball.x - 0.5, near.g.ball.y};
    near.command(q, CmdKick, 20, 0);
    game_step(near.g);
    EXPECT_EQ(near.said(), Words{});
    EXPECT_EQ(near.g.players[q].ball_kicks, 2);

    Scene s;
    const int p = s.add("tovi", {9.5, 5}, 0);
    s.g.mode = KickIn, s.g.mode_side = 0, s.g.ball = {10, 5};
    s.command(p, CmdKick, 20, 0);
    game_step(s.g);
    EXPECT_EQ(s.said(), Words{"play_on"});
    game_step(s.g);  // the ball rolls out of reach
    s.g.players[p].pos = {s.g.ball.x - 0.5, s.g.ball.y};
    s.command(p, CmdKick, 20, 0);
    game_step(s.g);
    EXPECT_EQ(s.said(), Words{"free_kick_fault_l"});
    const Vec at = s.g.ball;
    const int cycle = s.g.cycle;
    EXPECT_EQ(s.g.said_cycle[0], cycle);  // the step of the fault stood still
    EXPECT_EQ(step_until_said(s, FoulPauseSteps), Words{"free_kick_r"});
    EXPECT_EQ(s.g.said_cycle[0], cycle);
    EXPECT_EQ(s.g.cycle, cycle + 1);
    EXPECT_DOUBLE_EQ(s.g.ball.x, at.x);
  }
  {  // a goalie catching a team mate's kick: a back pass, an indirect free kick
    Scene s;
    const int keeper = s.add("tovi", {-44, 0}, 0, true);
    const int mate = s.add("tovi", {-42.5, 0}, 180);
    s.g.mode = PlayOn, s.g.ball = {-43, 0};
    s.command(mate, CmdKick, 10, 0);
    game_step(s.g);
    s.command(keeper, CmdCatch, 0);
    game_step(s.g);
    EXPECT_EQ(s.said(), Words{"back_pass_l"});
    EXPECT_EQ(s.g.holder, -1);
    EXPECT_EQ(step_until_said(s, FoulPauseSteps), Words{"indirect_free_kick_r"});
  }
  {  // offside: ahead of the ball and halfway at a team mate's kick, then near the ball
    Scene s;
    const int kicker = s.add("tovi", {9.5, 0}, 0);
    const int ahead = s.add("tovi", {30, 0}, 180);
    const int level = s.add("tovi", {9, 10}, 0);
    s.add("opp", {50, 0}, 180, true);  // one defender only: the line is the ball
    s.g.mode = PlayOn, s.g.ball = {10, 0};
    s.command(kicker, CmdKick, 100, 0);
    game_step(s.g);
    EXPECT_TRUE(s.g.players[ahead].offside_mark);
    EXPECT_FALSE(s.g.players[level].offside_mark);
    EXPECT_FALSE(s.g.players[kicker].offside_mark);
    s.g.players[ahead].pos = {s.g.ball.x + 2, 1};
    game_step(s.g);
    EXPECT_EQ(s.said(), Words{"offside_l"});
    EXPECT_DOUBLE_EQ(s.g.ball.x, 30);  // where it stood at the kick
    EXPECT_EQ(step_until_said(s, FoulPauseSteps), Words{"free_kick_r"});
  }
  {  // a ball that stays in a small area is dropped, and both sides put out of the circle round it
    Scene s;
    const int near = s.add("tovi", {6.3, 5}, 0);
    const int far = s.add("opp", {5, 20}, 0);
    const int beside = s.add("opp", {5, 7.7}, 0);
    s.g.mode = PlayOn, s.g.ball = s.g.stuck_at = {5, 5};
    EXPECT_EQ(step_until_said(s, DropBallSteps - 1), Words{});
    EXPECT_EQ(step_until_said(s, 1), (Words{"drop_ball", "play_on"}));
    EXPECT_NEAR(s.g.players[near].pos.x, 5 + KickOffMargin + PlayerSize, 1e-9);
    EXPECT_NEAR(s.g.players[beside].pos.y, 5 + KickOffMargin + PlayerSize, 1e-9);
    EXPECT_DOUBLE_EQ(s.g.players[far].pos.y, 20);
  }
}

// Dashes spend stamina (negative power none and moves nothing); low stamina
// wears effort and recovery down, and recovery draws on the half's capacity.
TEST(Referee, StaminaModel) {
  Scene s;
  const int p = s.add("tovi", {-30, 0}, 0);
  Player& me = s.g.players[p];
  s.g.mode = PlayOn;
  s.command(p, CmdDash, -100);
  game_step(s.g);
  EXPECT_EQ(me.dashes, 1);
  EXPECT_DOUBLE_EQ(me.vel.x, 0);
  EXPECT_DOUBLE_EQ(me.stamina, StaminaMax);
  me.stamina = 30;  // the last of it plus the extra stamina
  s.command(p, CmdDash, 100);
  game_step(s.g);
  EXPECT_NEAR(me.vel.x, 80 * DashPowerRate * PlayerDecay, 1e-9);
  EXPECT_DOUBLE_EQ(me.stamina, StaminaRecovery * (1 - RecoverDec));
  EXPECT_DOUBLE_EQ(me.effort, 1 - EffortDec);
  for (int i = 0; i < 300; ++i) {
    me.stamina = 0;
    game_step(s.g);
  }
  EXPECT_DOUBLE_EQ(me.effort, PlayerTypeTable[0].effort_min);
  EXPECT_DOUBLE_EQ(me.recovery, RecoverMin);
  me.capacity = 10;
  me.stamina = 5000;
  game_step(s.g);
  EXPECT_DOUBLE_EQ(me.stamina, 5010);
  EXPECT_DOUBLE_EQ(me.capacity, 0);
  game_step(s.g);
  EXPECT_DOUBLE_EQ(me.stamina, 5010);
}
