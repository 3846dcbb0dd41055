// Game rules of the practice server: joining, commands, physics and referee.
#include "game.h"

#include <cmath>
#include <cstdio>
#include <cstring>

const char* const CmdNames[CmdKinds] = {"move", "turn", "dash", "kick", "catch", "turn_neck"};

static double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

static void accelerate(Vec& vel, Vec a, double speed_max) {
  vel.x += a.x;
  vel.y += a.y;
  const double speed = std::hypot(vel.x, vel.y);
  if (speed > speed_max) {
    vel.x *= speed_max / speed;
    vel.y *= speed_max / speed;
  }
}

double game_random(Game& g) {
  g.rng ^= g.rng >> 12;
  g.rng ^= g.rng << 25;
  g.rng ^= g.rng >> 27;
  return static_cast<double>((g.rng * 2685821657736338717ULL) >> 11) / 9007199254740992.0;
}

void playmode_name(const Game& g, char* out, int cap, bool with_score) {
  const char side = g.mode_side == 0 ? 'l' : 'r';
  switch (g.mode) {
    case BeforeKickOff: std::snprintf(out, cap, "before_kick_off"); break;
    case KickOff: std::snprintf(out, cap, "kick_off_%c", side); break;
    case PlayOn: std::snprintf(out, cap, "play_on"); break;
    case KickIn: std::snprintf(out, cap, "kick_in_%c", side); break;
    case CornerKick: std::snprintf(out, cap, "corner_kick_%c", side); break;
    case GoalKick: std::snprintf(out, cap, "goal_kick_%c", side); break;
    case FreeKick: std::snprintf(out, cap, "free_kick_%c", side); break;
    case AfterGoal:
      if (with_score)
        std::snprintf(out, cap, "goal_%c_%d", side, g.score[g.mode_side]);
      else
        std::snprintf(out, cap, "goal_%c", side);
      break;
    case TimeOver: std::snprintf(out, cap, "time_over"); break;
  }
}

static void say(Game& g, const char* word) {
  if (g.nsaid < 8) std::snprintf(g.said[g.nsaid++], sizeof g.said[0], "%s", word);
}

static void set_mode(Game& g, Mode m, int side) {
  g.mode = m;
  g.mode_side = side;
  g.mode_steps = 0;
  char name[24];
  playmode_name(g, name, sizeof name);
  say(g, name);
}

void game_init(Game& g, int start_cycle, int expected, int wait_steps, bool noise, uint64_t seed) {
  std::memset(&g, 0, sizeof g);
  g.holder = -1;
  g.last_touch = -1;
  g.cycle = start_cycle;
  g.mode = BeforeKickOff;
  g.expected = expected;
  g.wait_steps = wait_steps;
  g.first_join_step = g.last_join_step = -1;
  g.noise = noise;
  g.rng = seed ? seed : 0x9e3779b97f4a7c15ULL;
}

int game_join(Game& g, const char* team, bool goalie, const char** error) {
  int side = -1;
  for (int t = 0; t < g.nteams; ++t)
    if (std::strcmp(g.teams[t], team) == 0) side = t;
  if (side < 0) {
    if (g.nteams == 2) {
      *error = "(error no_more_team)";
      return -1;
    }
    side = g.nteams++;
    std::snprintf(g.teams[side], sizeof g.teams[side], "%s", team);
  }
  int members = 0;
  bool has_goalie = false;
  for (int i = 0; i < g.nplayers; ++i)
    if (g.players[i].side == side) {
      ++members;
      has_goalie |= g.players[i].goalie;
    }
  if (members == TeamSize || (goalie && has_goalie) || g.nplayers == MaxPlayers) {
    *error = "(error no_more_player_or_goalie_or_illegal_client_version)";
    return -1;
  }
  const int who = g.nplayers++;
  Player& p = g.players[who];
  std::memset(&p, 0, sizeof p);
  p.side = side;
  p.unum = members + 1;
  p.goalie = goalie;
  // Off the field by the touchline until the player moves itself.
  p.pos = side == 0 ? Vec{-3.0 * p.unum, -PitchHalfWidth - 3} : Vec{3.0 * p.unum, PitchHalfWidth + 3};
  p.stamina = StaminaMax;
  p.effort = 1;
  p.recovery = 1;
  p.capacity = StaminaCapacity;
  if (g.first_join_step < 0) g.first_join_step = g.step;
  g.last_join_step = g.step;
  return who;
}

bool game_can_move(const Game& g, int who) {
  if (g.mode == BeforeKickOff || g.mode == AfterGoal) return true;
  return g.holder == who && g.mode == FreeKick && g.holder_moves > 0;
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

static bool in_own_penalty_area(int side, Vec v) {
  const double x = side == 0 ? v.x : -v.x;
  return x >= -PitchHalfLength && x <= -PenaltyLineX && std::fabs(v.y) <= PenaltyHalfWidth;
}

static bool side_present(const Game& g, int side) {
  for (int i = 0; i < g.nplayers; ++i)
    if (g.players[i].side == side) return true;
  return false;
}

static bool may_kick(const Game& g, int who) {
  const Player& p = g.players[who];
  if (g.holder >= 0 && g.holder != who) return false;
  if (distance(p.pos, g.ball) > Kickable) return false;
  switch (g.mode) {
    case PlayOn: return true;
    case KickOff: case KickIn: case CornerKick: case GoalKick: case FreeKick:
      return p.side == g.mode_side || !side_present(g, g.mode_side);
    default: return false;
  }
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

static void do_kick(Game& g, int who, double power, double dir) {
  Player& p = g.players[who];
  ++p.kicks;
  if (!may_kick(g, who)) {
    p.state |= StateKick | StateKickFault;
    return;
  }
  p.state |= StateKick;
  ++p.ball_kicks;
  power = clampd(power, -100, 100);
  dir = clampd(dir, -180, 180);
  const Vec rel = {g.ball.x - p.pos.x, g.ball.y - p.pos.y};
  const double off_angle = std::fabs(normangle(direction(rel) - p.body));
  const double off_dist = std::fmax(0.0, std::hypot(rel.x, rel.y) - PlayerSize - BallSize);
  double accel = power * KickPowerRate * (1 - 0.25 * off_angle / 180 - 0.25 * off_dist / KickableMargin);
  accel = clampd(accel, -BallAccelMax, BallAccelMax);
  accelerate(g.ballvel, polar(accel, p.body + dir), BallSpeedMax);
  g.holder = -1;
  g.last_touch = p.side;
  if (g.mode != PlayOn) set_mode(g, PlayOn, 0);
}

static void do_catch(Game& g, int who, double dir) {
  const Player& p = g.players[who];
  if (!p.goalie || g.mode != PlayOn || g.holder >= 0 || !in_own_penalty_area(p.side, g.ball)) return;
  dir = clampd(dir, -180, 180);
  const Vec rel = {g.ball.x - p.pos.x, g.ball.y - p.pos.y};
  const double a = -(p.body + dir) / Deg;
  const double along = rel.x * std::cos(a) - rel.y * std::sin(a);
  const double across = rel.x * std::sin(a) + rel.y * std::cos(a);
  if (along < 0 || along > CatchLength || std::fabs(across) > CatchHalfWidth) return;
  g.holder = who;
  g.hold_dir = dir;
  g.holder_moves = GoalieHeldMoves;
  g.ballvel = {0, 0};
  g.last_touch = p.side;
  say(g, p.side == 0 ? "goalie_catch_ball_l" : "goalie_catch_ball_r");
  set_mode(g, FreeKick, p.side);
}

static void do_body(Game& g, int who) {
  Player& p = g.players[who];
  const Command& c = p.body_cmd;
  switch (c.kind) {
    case CmdMove: do_move(g, who, c); break;
    case CmdTurn: {
      const double speed = std::hypot(p.vel.x, p.vel.y);
      p.body = normangle(p.body + clampd(c.arg[0], -180, 180) / (1 + InertiaMoment * speed));
      ++p.turns;
      break;
    }
    case CmdDash: {
      double power = clampd(c.arg[0], -100, 100);
      const double need = power < 0 ? -2 * power : power;
      if (need > p.stamina) power *= p.stamina / need;
      p.stamina -= power < 0 ? -2 * power : power;
      accelerate(p.vel, polar(power * DashPowerRate * p.effort, p.body), PlayerSpeedMax);
      ++p.dashes;
      break;
    }
    case CmdKick: do_kick(g, who, c.arg[0], c.arg[1]); break;
    case CmdCatch:
      ++p.catches;
      do_catch(g, who, c.arg[0]);
      p.state |= g.holder == who ? StateCatch : StateCatchFault;
      break;
    default: break;
  }
}

static void restart(Game& g, Mode m, int side, Vec at) {
  g.ball = at;
  g.ballvel = {0, 0};
  g.holder = -1;
  set_mode(g, m, side);
}

// Where the ball left the field during this step, if it did: a goal, or the
// restart the referee gives.
static void judge_ball(Game& g, Vec from) {
  const Vec to = g.ball;
  const double dx = to.x - from.x, dy = to.y - from.y;
  double tx = 2, ty = 2;  // fraction of the path where it crosses a goal line / touchline
  if (std::fabs(to.x) > PitchHalfLength) tx = dx != 0 ? (std::copysign(PitchHalfLength, to.x) - from.x) / dx : 0;
  if (std::fabs(to.y) > PitchHalfWidth) ty = dy != 0 ? (std::copysign(PitchHalfWidth, to.y) - from.y) / dy : 0;
  if (tx > 1 && ty > 1) return;
  const int other = g.last_touch == 0 ? 1 : 0;
  if (tx <= ty) {
    const double y = from.y + tx * dy;
    const int goal_side = to.x < 0 ? 0 : 1;  // the side whose goal line it crossed
    if (std::fabs(y) < GoalHalfWidth) {
      const int scorer = 1 - goal_side;
      ++g.score[scorer];
      g.ballvel = {0, 0};
      g.holder = -1;
      set_mode(g, AfterGoal, scorer);
      return;
    }
    const double gx = std::copysign(PitchHalfLength, to.x);
    if (g.last_touch == goal_side)
      restart(g, CornerKick, 1 - goal_side, {gx - std::copysign(1.0, gx), std::copysign(PitchHalfWidth - 1, y)});
    else
      restart(g, GoalKick, goal_side, {std::copysign(GoalAreaLineX, gx), std::copysign(GoalAreaHalfWidth, y)});
    return;
  }
  const double x = clampd(from.x + ty * dx, -PitchHalfLength, PitchHalfLength);
  restart(g, KickIn, other, {x, std::copysign(PitchHalfWidth, to.y)});
}

// In a game of one team that team takes every kick-off.
static void kick_off(Game& g, int side) {
  if (!side_present(g, side) && side_present(g, 1 - side)) side = 1 - side;
  restart(g, KickOff, side, {0, 0});
}

// Before a kick-off the side that does not kick off keeps out of the centre circle.
static void clear_centre_circle(Game& g) {
  int defending;
  switch (g.mode) {
    case KickOff: defending = 1 - g.mode_side; break;
    case AfterGoal: defending = g.mode_side; break;
    case BeforeKickOff: defending = g.second_half ? 0 : 1; break;
    default: return;
  }
  for (int i = 0; i < g.nplayers; ++i) {
    Player& p = g.players[i];
    const double d = std::hypot(p.pos.x, p.pos.y);
    if (p.side != defending || d >= CentreCircleRadius) continue;
    p.pos = d > 0 ? Vec{p.pos.x * CentreCircleRadius / d, p.pos.y * CentreCircleRadius / d}
                  : Vec{defending == 0 ? -CentreCircleRadius : CentreCircleRadius, 0};
  }
}

static void referee(Game& g) {
  const bool clock_runs = g.mode != BeforeKickOff && g.mode != AfterGoal && g.mode != TimeOver;
  if (clock_runs) {
    ++g.cycle;
    if (g.cycle == HalfTimeCycle && !g.second_half) {
      g.second_half = true;
      say(g, "half_time");
      restart(g, BeforeKickOff, 0, {0, 0});
      return;
    }
    if (g.cycle >= FullTimeCycle) {
      say(g, g.nteams < 2 ? "time_up_without_a_team" : "time_up");
      set_mode(g, TimeOver, 0);
      g.over = true;
      return;
    }
  }
  switch (g.mode) {
    case BeforeKickOff:
      if (g.second_half) {
        if (g.mode_steps >= GoalPauseSteps) kick_off(g, 1);
      } else if (g.first_join_step >= 0 &&
                 ((g.nplayers >= g.expected && g.step - g.last_join_step >= PlacementSteps) ||
                  g.step - g.first_join_step >= g.wait_steps)) {
        kick_off(g, 0);
      }
      break;
    case AfterGoal:
      if (g.mode_steps >= GoalPauseSteps) kick_off(g, 1 - g.mode_side);
      break;
    case KickOff: case KickIn: case CornerKick: case GoalKick: case FreeKick:
      if (g.mode_steps >= DropBallSteps) {
        g.holder = -1;
        say(g, "drop_ball");
        set_mode(g, PlayOn, 0);
      }
      break;
    default: break;
  }
}

// A player that ends a step overlapping another object is taken back along
// its path to where they first touched (or pushed straight out when they
// overlapped already), and both velocities turn round to a tenth.
static bool collide(Player& p, Vec moved, Vec other, Vec& other_vel, double min_dist) {
  const Vec r = {p.pos.x - other.x, p.pos.y - other.y};
  if (std::hypot(r.x, r.y) >= min_dist) return false;
  const Vec from = {r.x - moved.x, r.y - moved.y};  // where the step began, seen from the other
  const double a = moved.x * moved.x + moved.y * moved.y;
  const double b = 2 * (from.x * moved.x + from.y * moved.y);
  const double c = from.x * from.x + from.y * from.y - min_dist * min_dist;
  if (c > 0 && a > 0 && b * b - 4 * a * c >= 0) {
    const double t = (-b - std::sqrt(b * b - 4 * a * c)) / (2 * a);
    p.pos = {other.x + from.x + t * moved.x, other.y + from.y + t * moved.y};
  } else {
    const double d = std::hypot(r.x, r.y);
    const Vec away = d > 1e-9 ? Vec{r.x / d, r.y / d} : polar(1, p.body + 180);
    p.pos = {other.x + away.x * min_dist, other.y + away.y * min_dist};
  }
  p.vel = {-0.1 * p.vel.x, -0.1 * p.vel.y};
  other_vel = {-0.1 * other_vel.x, -0.1 * other_vel.y};
  return true;
}

static void collisions(Game& g, const Vec* moved) {
  for (int i = 0; i < g.nplayers; ++i) {
    Player& p = g.players[i];
    for (int j = 0; j < i; ++j)
      if (collide(p, moved[i], g.players[j].pos, g.players[j].vel, 2 * PlayerSize)) {
        p.state |= StatePlayerCollide;
        g.players[j].state |= StatePlayerCollide;
      }
    if (g.holder < 0 && collide(p, moved[i], g.ball, g.ballvel, PlayerSize + BallSize))
      p.state |= StateBallCollide | StateBallToPlayer;
  }
}

void game_step(Game& g) {
  g.nsaid = 0;
  ++g.step;
  ++g.mode_steps;
  for (int i = 0; i < g.nplayers; ++i) {
    Player& p = g.players[i];
    ++p.steps;
    p.state = 0;
    if (p.body_pending) do_body(g, i);
    if (p.neck_pending) {
      p.neck = clampd(p.neck + clampd(p.neck_moment, -180, 180), -NeckMax, NeckMax);
      ++p.necks;
    }
    p.body_pending = p.neck_pending = false;
    p.body_this_step = 0;
  }
  Vec moved[MaxPlayers];
  for (int i = 0; i < g.nplayers; ++i) {
    Player& p = g.players[i];
    if (g.noise) {
      const double r = 0.1 * std::hypot(p.vel.x, p.vel.y);
      p.vel.x += r * (2 * game_random(g) - 1);
      p.vel.y += r * (2 * game_random(g) - 1);
    }
    const Vec was = p.pos;
    p.pos.x = clampd(p.pos.x + p.vel.x, -PitchHalfLength - OuterMargin, PitchHalfLength + OuterMargin);
    p.pos.y = clampd(p.pos.y + p.vel.y, -PitchHalfWidth - OuterMargin, PitchHalfWidth + OuterMargin);
    moved[i] = {p.pos.x - was.x, p.pos.y - was.y};
    p.vel.x *= PlayerDecay;
    p.vel.y *= PlayerDecay;
    p.stamina = std::fmin(StaminaMax, p.stamina + StaminaRecovery);
  }
  if (g.holder >= 0) {
    const Player& h = g.players[g.holder];
    const Vec at = polar(HeldBallDistance, h.body + g.hold_dir);
    g.ball = {h.pos.x + at.x, h.pos.y + at.y};
  } else if (g.ballvel.x != 0 || g.ballvel.y != 0) {
    if (g.noise) {
      const double r = 0.05 * std::hypot(g.ballvel.x, g.ballvel.y);
      g.ballvel.x += r * (2 * game_random(g) - 1);
      g.ballvel.y += r * (2 * game_random(g) - 1);
    }
    const Vec from = g.ball;
    g.ball.x += g.ballvel.x;
    g.ball.y += g.ballvel.y;
    g.ballvel.x *= BallDecay;
    g.ballvel.y *= BallDecay;
    if (std::hypot(g.ballvel.x, g.ballvel.y) < 1e-3) g.ballvel = {0, 0};
    if (g.mode != BeforeKickOff && g.mode != AfterGoal && g.mode != TimeOver) judge_ball(g, from);
  }
  collisions(g, moved);
  referee(g);
  clear_centre_circle(g);
}
