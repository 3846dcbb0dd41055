// The physics of a practice step: the players' commands carried out, then
// everything moved; what happens is told to the referee (referee.h), whose
// answer the physics plays by.
#include "physics.h"

#include <cmath>

#include "referee.h"

static void limit(Vec& v, double max) {
  const double r = std::hypot(v.x, v.y);
  if (r > max) v = {v.x * max / r, v.y * max / r};
}

static void accelerate(Vec& vel, Vec a, double speed_max) {
  vel.x += a.x;
  vel.y += a.y;
  const double speed = std::hypot(vel.x, vel.y);
  if (speed > speed_max) {
    vel.x *= speed_max / speed;
    vel.y *= speed_max / speed;
  }
}

const char* game_command(Game& g, int who, const Command& c) {
  Player& p = g.players[who];
  ++p.count[c.kind];
  if (c.kind == CmdTurnNeck) {
    p.neck_pending = true;
    p.neck_moment = c.arg[0];
    return nullptr;
  }
  if (p.body_this_step++ > 0) {
    ++p.extra_body;
    p.extra_body_placing += g.mode == BeforeKickOff || g.mode == AfterGoal;
    return nullptr;
  }
  if (c.kind == CmdMove) {
    if (!game_can_move(g, who)) {
      ++p.refused_moves;
      return nullptr;
    }
    if (c.arg[0] > 0 && g.holder != who) {
      ++p.refused_moves;
      return "(warning moving_to_opponent_field)";
    }
  }
  p.body_pending = true;
  p.body_cmd = c;
  return nullptr;
}

// The ball within the player's reach, and no one else holding it.
static bool reaches_ball(const Game& g, int who) {
  const Player& p = g.players[who];
  if (g.holder >= 0 && g.holder != who) return false;
  if (distance(p.pos, g.ball) > kickable_distance(p)) return false;
  return true;
}

static void do_move(Game& g, int who, const Command& c) {
  Player& p = g.players[who];
  if (!game_can_move(g, who)) {  // the mode changed since the command came
    ++p.refused_moves;
    return;
  }
  Vec to = p.side == 0 ? Vec{c.arg[0], c.arg[1]} : Vec{-c.arg[0], -c.arg[1]};
  if (g.holder == who) {
    const double lo = p.side == 0 ? -PitchHalfLength : PenaltyLineX;
    to.x = clampd(to.x, lo, lo + PitchHalfLength - PenaltyLineX);
    to.y = clampd(to.y, -PenaltyHalfWidth, PenaltyHalfWidth);
    --g.holder_moves;
  }
  p.pos.x = clampd(to.x, -PitchHalfLength - OuterMargin, PitchHalfLength + OuterMargin);
  p.pos.y = clampd(to.y, -PitchHalfWidth - OuterMargin, PitchHalfWidth + OuterMargin);
  p.vel = {0, 0};
  ++p.moves;
}

// The kick's force falls with the ball's angle off the body and its distance;
// its noise grows with the power, that angle and distance, and the ball's speed.
static void do_kick(Game& g, int who, double power, double dir) {
  Player& p = g.players[who];
  ++p.kicks;
  const Call call = reaches_ball(g, who) ? kick_taken(g, who) : CallRefused;
  if (call == CallRefused) {
    p.state |= StateKick | StateKickFault;
    return;
  }
  p.state |= StateKick;
  ++p.ball_kicks;
  if (call == CallFault) return;
  const PlayerType& t = player_type(p);
  power = clampd(power, -100, 100);
  dir = clampd(dir, -180, 180);
  const Vec rel = {g.ball.x - p.pos.x, g.ball.y - p.pos.y};
  const double off_angle = std::fabs(normangle(direction(rel) - p.body));
  const double off_dist = std::fmax(0.0, std::hypot(rel.x, rel.y) - t.size - BallSize);
  const double eff = power * KickPowerRate * (1 - 0.25 * off_angle / 180 - 0.25 * off_dist / t.kickable_margin);
  Vec a = polar(eff, p.body + dir);
  if (g.motion_noise) {
    const double pos_rate = 0.5 + 0.25 * (off_angle / 180 + off_dist / t.kickable_margin);
    const double speed_rate = 0.5 + 0.5 * std::hypot(g.ballvel.x, g.ballvel.y) / (BallSpeedMax * BallDecay);
    const double max_rand = t.kick_rand * std::fabs(power) / 100 * (pos_rate + speed_rate);
    const double r = max_rand * game_random(g);
    const Vec n = polar(r, 360 * game_random(g) - 180);
    a.x += n.x;
    a.y += n.y;
  }
  limit(a, BallAccelMax);
  accelerate(g.ballvel, a, BallSpeedMax);
  g.holder = -1;
  g.last_touch = p.side;
  g.last_kicker = who;
}

// A goalie catches a ball in its catch area, not again within a few cycles;
// the referee judges where and what it caught. True when it caught the ball
// (also when the referee then called a fault).
static bool do_catch(Game& g, int who, double dir) {
  Player& p = g.players[who];
  if (!p.goalie || g.mode != PlayOn || g.holder >= 0 || p.catch_ban > 0) return false;
  p.catch_ban = CatchBanSteps;
  dir = clampd(dir, -180, 180);
  const Vec rel = {g.ball.x - p.pos.x, g.ball.y - p.pos.y};
  const double a = -(p.body + dir) / Deg;
  const double along = rel.x * std::cos(a) - rel.y * std::sin(a);
  const double across = rel.x * std::sin(a) + rel.y * std::cos(a);
  if (along < 0 || along > CatchLength * player_type(p).catch_stretch || std::fabs(across) > CatchHalfWidth)
    return false;
  const Call call = ball_caught(g, who);
  if (call == CallRefused) return false;
  g.last_touch = p.side;
  if (call == CallFault) return true;
  g.holder = who;
  g.hold_dir = dir;
  g.holder_moves = GoalieHeldMoves;
  g.ballvel = {0, 0};
  g.last_kicker = g.taker = -1;
  return true;
}

// Dash power runs from 0 to 100; a dash aside or backwards pushes less. It
// spends stamina, down to the player's extra stamina below zero.
static void do_dash(Player& p, double power, double dir) {
  const PlayerType& t = player_type(p);
  power = std::fmin(clampd(power, 0, 100), p.stamina + t.extra_stamina);
  p.stamina = std::fmax(0.0, p.stamina - power);
  dir = std::round(clampd(dir, -180, 180));
  const double off = std::fabs(dir);
  const double dir_rate = off > 90 ? BackDashRate - (BackDashRate - SideDashRate) * (1 - (off - 90) / 90)
                                   : SideDashRate + (1 - SideDashRate) * (1 - off / 90);
  Vec a = polar(p.effort * power * t.dash_power_rate * dir_rate, p.body + dir);
  limit(a, PlayerAccelMax);
  accelerate(p.vel, a, t.speed_max);
  ++p.dashes;
}

// Each cycle: effort and recovery fall while stamina is low, effort comes back
// while it is high; stamina recovers from the capacity of the whole half.
static void update_stamina(Player& p) {
  const PlayerType& t = player_type(p);
  if (p.stamina <= RecoverDecThr * StaminaMax && p.recovery > RecoverMin)
    p.recovery = std::fmax(RecoverMin, p.recovery - RecoverDec);
  if (p.stamina <= EffortDecThr * StaminaMax && p.effort > t.effort_min)
    p.effort = std::fmax(t.effort_min, p.effort - EffortDec);
  if (p.stamina >= EffortIncThr * StaminaMax && p.effort < t.effort_max)
    p.effort = std::fmin(t.effort_max, p.effort + EffortInc);
  const double inc = std::fmin(std::fmin(p.recovery * t.stamina_inc_max, StaminaMax - p.stamina), p.capacity);
  p.stamina += inc;
  p.capacity -= inc;
}

static void restore_stamina(Player& p) {
  p.stamina = StaminaMax;
  p.effort = player_type(p).effort_max;
  p.recovery = 1;
  p.capacity = StaminaCapacity;
}

static void do_body(Game& g, int who) {
  Player& p = g.players[who];
  const Command& c = p.body_cmd;
  switch (c.kind) {
    case CmdMove: do_move(g, who, c); break;
    case CmdTurn: {
      const double speed = std::hypot(p.vel.x, p.vel.y);
      double moment = clampd(c.arg[0], -180, 180);
      if (g.motion_noise) moment *= 1 + PlayerRand * (2 * game_random(g) - 1);
      p.body = normangle(p.body + moment / (1 + player_type(p).inertia_moment * speed));
      ++p.turns;
      break;
    }
    case CmdDash: do_dash(p, c.arg[0], c.arg[1]); break;
    case CmdKick: do_kick(g, who, c.arg[0], c.arg[1]); break;
    case CmdCatch:
      ++p.catches;
      p.state |= do_catch(g, who, c.arg[0]) ? StateCatch : StateCatchFault;
      break;
    default: break;
  }
}

// Objects that end a step overlapping are set apart along the line of their
// centres, `pa` by the share `sa` of the overlap and `pb` by the rest, and
// both velocities turn round to a tenth.
static bool separate(Vec& pa, Vec& va, Vec& pb, Vec& vb, double min_dist, double sa, double facing) {
  const Vec r = {pb.x - pa.x, pb.y - pa.y};
  const double d = std::hypot(r.x, r.y);
  if (d >= min_dist) return false;
  const Vec u = d > 1e-9 ? Vec{r.x / d, r.y / d} : polar(1, facing);
  const double over = min_dist - d;
  pa = {pa.x - u.x * over * sa, pa.y - u.y * over * sa};
  pb = {pb.x + u.x * over * (1 - sa), pb.y + u.y * over * (1 - sa)};
  va = {-0.1 * va.x, -0.1 * va.y};
  vb = {-0.1 * vb.x, -0.1 * vb.y};
  return true;
}

// Two players share the way apart. In play the ball is pushed off a player
// that runs into it; while a restart waits the ball lies still and the
// player is put back.
static void collisions(Game& g) {
  for (int i = 0; i < g.nplayers; ++i) {
    Player& p = g.players[i];
    for (int j = 0; j < i; ++j) {
      Player& q = g.players[j];
      if (separate(q.pos, q.vel, p.pos, p.vel, 2 * PlayerSize, 0.5, p.body + 180)) {
        p.state |= StatePlayerCollide;
        q.state |= StatePlayerCollide;
      }
    }
  }
  if (g.holder >= 0) return;
  const double player_share = g.mode == PlayOn ? 0 : 1;
  for (int i = 0; i < g.nplayers; ++i) {
    Player& p = g.players[i];
    if (separate(p.pos, p.vel, g.ball, g.ballvel, PlayerSize + BallSize, player_share, p.body))
      p.state |= StateBallCollide | StateBallToPlayer;
  }
}

// Where the ball left the field during this step, if it did (wholly over a
// line), told to the referee.
static void tell_ball_out(Game& g, Vec from) {
  const Vec to = g.ball;
  if (from.x == to.x && from.y == to.y) return;
  const double dx = to.x - from.x, dy = to.y - from.y;
  const double lx = PitchHalfLength + BallSize, ly = PitchHalfWidth + BallSize;
  double tx = 2, ty = 2;  // fraction of the path where it crosses a goal line / touchline
  if (std::fabs(to.x) > lx) tx = dx != 0 ? (std::copysign(lx, to.x) - from.x) / dx : 0;
  if (std::fabs(to.y) > ly) ty = dy != 0 ? (std::copysign(ly, to.y) - from.y) / dy : 0;
  if (tx > 1 && ty > 1) return;
  ball_out(g, {tx <= ty, from.y + tx * dy, to});
}

void game_step(Game& g) {
  g.nsaid = 0;
  ++g.step;
  ++g.mode_steps;
  for (int i = 0; i < g.nplayers; ++i) {
    Player& p = g.players[i];
    ++p.steps;
    if (p.catch_ban > 0) --p.catch_ban;
    p.state = 0;
    if (p.body_pending) do_body(g, i);
    if (p.neck_pending) {
      p.neck = clampd(p.neck + clampd(p.neck_moment, -180, 180), -NeckMax, NeckMax);
      ++p.necks;
    }
    p.body_pending = p.neck_pending = false;
    p.body_this_step = 0;
  }
  g.said_at_commands = g.nsaid;
  for (int i = 0; i < g.nplayers; ++i) {
    Player& p = g.players[i];
    if (g.motion_noise) {
      const double r = PlayerRand * std::hypot(p.vel.x, p.vel.y);
      p.vel.x += r * (2 * game_random(g) - 1);
      p.vel.y += r * (2 * game_random(g) - 1);
    }
    p.pos.x = clampd(p.pos.x + p.vel.x, -PitchHalfLength - OuterMargin, PitchHalfLength + OuterMargin);
    p.pos.y = clampd(p.pos.y + p.vel.y, -PitchHalfWidth - OuterMargin, PitchHalfWidth + OuterMargin);
    p.vel.x *= player_type(p).decay;
    p.vel.y *= player_type(p).decay;
    update_stamina(p);
  }
  const Vec from = g.ball;
  if (g.holder >= 0) {
    const Player& h = g.players[g.holder];
    const Vec at = polar(HeldBallDistance, h.body + g.hold_dir);
    g.ball = {h.pos.x + at.x, h.pos.y + at.y};
  } else if (g.ballvel.x != 0 || g.ballvel.y != 0) {
    if (g.motion_noise) {
      const double r = BallRand * std::hypot(g.ballvel.x, g.ballvel.y);
      g.ballvel.x += r * (2 * game_random(g) - 1);
      g.ballvel.y += r * (2 * game_random(g) - 1);
    }
    g.ball.x += g.ballvel.x;
    g.ball.y += g.ballvel.y;
    g.ballvel.x *= BallDecay;
    g.ballvel.y *= BallDecay;
    if (std::hypot(g.ballvel.x, g.ballvel.y) < 1e-3) g.ballvel = {0, 0};
  }
  collisions(g);
  if (g.holder < 0) tell_ball_out(g, from);
  const bool first_half = !g.second_half;
  step_done(g);
  if (first_half && g.second_half)  // a fresh half for every player
    for (int i = 0; i < g.nplayers; ++i) restore_stamina(g.players[i]);
}
