// The practice server's game: joining, commands and the physics of a step;
// the referee's calls are in referee.cpp.
#include "game.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "random.h"
#include "referee.h"

// Indexed by CmdKind, so the order here has to follow the enum.
const char* const CmdNames[CmdKinds] = {"move", "turn", "dash", "kick", "catch", "turn_neck"};

// Each row fills PlayerType in declaration order, and the row number is the kind. The columns are
// linked: to rounding, kick_rand is kickable_margin less 0.6, and effort_min is effort_max less
// 0.4, so a wider kicking reach comes with a noisier kick.
const PlayerType PlayerTypeTable[PlayerTypeCount] = {
    {1.05, 45, 0.4, 5, 0.006, 0.3, 0.7, 0.1, 50, 1, 0.6, 1},
    {1.05, 45.1652, 0.336471, 3.41177, 0.00597246, 0.3, 0.725072, 0.125072, 77.3062, 0.890775, 0.490775, 1.2576},
    {1.05, 42.8676, 0.386848, 4.67121, 0.0063554, 0.3, 0.714411, 0.114411, 64.2075, 0.94317, 0.54317, 1.17124},
    {1.05, 40.5841, 0.405257, 5.13143, 0.00673599, 0.3, 0.622956, 0.022956, 73.1237, 0.907505, 0.507505, 1.09795},
    {1.05, 50.4761, 0.42058, 5.51451, 0.00508731, 0.3, 0.684041, 0.0840414, 74.0061, 0.903976, 0.503976, 1.29563},
    {1.05, 41.69, 0.452005, 6.30012, 0.00655167, 0.3, 0.658697, 0.0586967, 93.7529, 0.824988, 0.424988, 1.10833},
    {1.05, 44.8431, 0.333694, 3.34234, 0.00602615, 0.3, 0.708012, 0.108012, 54.8154, 0.980738, 0.580738, 1.13894},
    {1.05, 42.2173, 0.306958, 2.67396, 0.00646378, 0.3, 0.776422, 0.176422, 65.2481, 0.939008, 0.539008, 1.03386},
    {1.05, 43.2459, 0.411108, 5.27769, 0.00629235, 0.3, 0.680313, 0.0803133, 72.7455, 0.909018, 0.509018, 1.24804},
    {1.05, 45.093, 0.475277, 6.88192, 0.0059845, 0.3, 0.793494, 0.193494, 75.4847, 0.898061, 0.498061, 1.25455},
    {1.05, 44.3506, 0.408447, 5.21117, 0.00610824, 0.3, 0.761871, 0.161871, 50.5077, 0.997969, 0.597969, 1.02628},
    {1.05, 45.3329, 0.319026, 2.97565, 0.00594452, 0.3, 0.677036, 0.0770358, 72.04, 0.91184, 0.51184, 1.22442},
    {1.05, 41.6974, 0.417818, 5.44544, 0.00655043, 0.3, 0.756201, 0.156201, 96.8087, 0.812765, 0.412765, 1.054},
    {1.05, 50.9873, 0.43341, 5.83524, 0.00500211, 0.3, 0.641916, 0.0419162, 86.4698, 0.854121, 0.454121, 1.28244},
    {1.05, 47.3393, 0.397228, 4.93071, 0.00561011, 0.3, 0.72818, 0.12818, 95.2639, 0.818945, 0.418945, 1.28686},
    {1.05, 50.1772, 0.421245, 5.53113, 0.00513714, 0.3, 0.679976, 0.0799758, 69.4373, 0.922251, 0.522251, 1.09068},
    {1.05, 46.2378, 0.304571, 2.61427, 0.0057937, 0.3, 0.782418, 0.182418, 50.725, 0.9971, 0.5971, 1.21327},
    {1.05, 48.9884, 0.441928, 6.04821, 0.00533526, 0.3, 0.641535, 0.0415346, 75.0938, 0.899625, 0.499625, 1.13616},
};

static const PlayerType& type_of(const Player& p) { return PlayerTypeTable[p.type]; }

double kickable_distance(const Player& p) {
  const PlayerType& t = type_of(p);
  return t.size + BallSize + t.kickable_margin;
}

// Shortens a vector to `max` and keeps its direction. A zero vector skips the division, since its
// length does not exceed a positive limit.
static void limit(Vec& v, double max) {
  const double r = std::hypot(v.x, v.y);
  if (r > max) v = {v.x * max / r, v.y * max / r};
}

// The cap applies to the sum of old velocity and push, not to the push, so an object at full speed
// can still change direction but gains no speed.
static void accelerate(Vec& vel, Vec a, double speed_max) {
  vel.x += a.x;
  vel.y += a.y;
  const double speed = std::hypot(vel.x, vel.y);
  if (speed > speed_max) {
    vel.x *= speed_max / speed;
    vel.y *= speed_max / speed;
  }
}

double game_random(Game& g) { return random_uniform(g.rng); }

void game_init(Game& g, int start_cycle, int expected, int wait_steps, uint64_t seed) {
  // Relies on Game being plain data. Zero puts the ball at rest on the centre spot; the fields set
  // to -1 below are those where 0 would name a real player, side or step.
  std::memset(&g, 0, sizeof g);
  g.holder = -1;
  g.last_touch = -1;
  g.last_kicker = g.taker = -1;
  g.cycle = start_cycle;
  g.mode = BeforeKickOff;
  g.expected = expected;
  g.wait_steps = wait_steps;
  g.first_join_step = g.last_join_step = -1;
  g.motion_noise = true;
  // A zero seed is replaced by a fixed constant, so the generator never starts from zero and the
  // run stays repeatable.
  g.rng = seed ? seed : 0x9e3779b97f4a7c15ULL;
}

// Finds or creates the team first, then checks for room. A newly created team cannot be turned
// away by those checks: it has no members, and MaxPlayers is reached when two teams are already
// full.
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
  // Players are appended and keep this index, which holder, last_kicker and taker refer to.
  const int who = g.nplayers++;
  Player& p = g.players[who];
  std::memset(&p, 0, sizeof p);
  p.side = side;
  // Shirt numbers run from 1 in joining order within a team. Number 3 of side 0 starts at (-9,
  // -37), and the same number of side 1 at (9, 37).
  p.unum = members + 1;
  p.goalie = goalie;
  // Off the field by the touchline until the player moves itself.
  p.pos = side == 0 ? Vec{-3.0 * p.unum, -PitchHalfWidth - 3} : Vec{3.0 * p.unum, PitchHalfWidth + 3};
  // Number 1 gets kind 0, number 2 kind 1, and so on. It must be set before the effort below,
  // which is looked up through it.
  p.type = (p.unum - 1) % PlayerTypeCount;
  p.stamina = StaminaMax;
  p.effort = type_of(p).effort_max;
  p.recovery = 1;
  p.capacity = StaminaCapacity;
  if (g.first_join_step < 0) g.first_join_step = g.step;
  g.last_join_step = g.step;
  return who;
}

// Queues the command and changes nothing on the field; game_step carries it out. The count is
// raised first, so refused and surplus commands are included in it.
const char* game_command(Game& g, int who, const Command& c) {
  Player& p = g.players[who];
  ++p.count[c.kind];
  if (c.kind == CmdTurnNeck) {
    // Neck turns have their own slot beside the body command. A second one in the same step
    // replaces the first.
    p.neck_pending = true;
    p.neck_moment = c.arg[0];
    return nullptr;
  }
  // The first body command of a step wins and later ones are dropped. The slot is used up before a
  // move is checked, so a refused move still blocks a dash sent after it. game_step resets the
  // counter.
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
    // Arguments are in the player's own frame, where its own half has negative x for either side.
    // A goalie holding the ball is exempt here; do_move confines it to its penalty area instead.
    if (c.arg[0] > 0 && g.holder != who) {
      ++p.refused_moves;
      return "(warning moving_to_opponent_field)";
    }
  }
  p.body_pending = true;
  p.body_cmd = c;
  return nullptr;
}

// Checks in turn that nobody else holds the ball, that it is within reach (the exact limit
// counts), and that the referee lets this side kick.
static bool may_kick(const Game& g, int who) {
  const Player& p = g.players[who];
  if (g.holder >= 0 && g.holder != who) return false;
  if (distance(p.pos, g.ball) > kickable_distance(p)) return false;
  return kick_allowed(g, p.side);
}

static void do_move(Game& g, int who, const Command& c) {
  Player& p = g.players[who];
  if (!game_can_move(g, who)) {  // the mode changed since the command came
    ++p.refused_moves;
    return;
  }
  // Side 1 sees the pitch turned by half a circle, so both coordinates change sign: its move to
  // (-10, 5) lands at (10, -5).
  Vec to = p.side == 0 ? Vec{c.arg[0], c.arg[1]} : Vec{-c.arg[0], -c.arg[1]};
  if (g.holder == who) {
    // The holder's x range is the 16.5 m depth of its own penalty area: -52.5 to -36 for side 0,
    // 36 to 52.5 for side 1.
    const double lo = p.side == 0 ? -PitchHalfLength : PenaltyLineX;
    to.x = clampd(to.x, lo, lo + PitchHalfLength - PenaltyLineX);
    to.y = clampd(to.y, -PenaltyHalfWidth, PenaltyHalfWidth);
    --g.holder_moves;
  }
  p.pos.x = clampd(to.x, -PitchHalfLength - OuterMargin, PitchHalfLength + OuterMargin);
  p.pos.y = clampd(to.y, -PitchHalfWidth - OuterMargin, PitchHalfWidth + OuterMargin);
  // A placed player stands still; otherwise its old speed would carry it off the spot later in
  // this same step.
  p.vel = {0, 0};
  ++p.moves;
}

// The kick's force falls with the ball's angle off the body and its distance;
// its noise grows with the power, that angle and distance, and the ball's speed.
static void do_kick(Game& g, int who, double power, double dir) {
  Player& p = g.players[who];
  // `kicks` counts attempts, while `ball_kicks` below counts those that may_kick let through,
  // including one that kick_fault then stops before the ball is moved.
  ++p.kicks;
  if (!may_kick(g, who)) {
    p.state |= StateKick | StateKickFault;
    return;
  }
  p.state |= StateKick;
  ++p.ball_kicks;
  if (kick_fault(g, who)) return;
  const PlayerType& t = type_of(p);
  power = clampd(power, -100, 100);
  dir = clampd(dir, -180, 180);
  const Vec rel = {g.ball.x - p.pos.x, g.ball.y - p.pos.y};
  const double off_angle = std::fabs(normangle(direction(rel) - p.body));
  // The gap between the edges of player and ball, held at zero when they overlap so that closeness
  // cannot raise the force above its full value.
  const double off_dist = std::fmax(0.0, std::hypot(rel.x, rel.y) - t.size - BallSize);
  // Full power at a touching ball straight ahead gives 100 * 0.027 = 2.7. Directly behind and at
  // the edge of reach, each term takes a quarter, leaving 1.35.
  const double eff = power * KickPowerRate * (1 - 0.25 * off_angle / 180 - 0.25 * off_dist / t.kickable_margin);
  Vec a = polar(eff, p.body + dir);
  if (g.motion_noise) {
    const double pos_rate = 0.5 + 0.25 * (off_angle / 180 + off_dist / t.kickable_margin);
    // The divisor is top speed after one decay, 2.82, so a resting ball gives 0.5 and a very fast
    // one about 1. For kind 0 at full power, a resting ball touching in front gets noise of at
    // most 0.1.
    const double speed_rate = 0.5 + 0.5 * std::hypot(g.ballvel.x, g.ballvel.y) / (BallSpeedMax * BallDecay);
    const double max_rand = t.kick_rand * std::fabs(power) / 100 * (pos_rate + speed_rate);
    // Length and direction are drawn in separate statements, which fixes the order of the draws
    // and so keeps a seeded run repeatable.
    const double r = max_rand * game_random(g);
    const Vec n = polar(r, 360 * game_random(g) - 180);
    a.x += n.x;
    a.y += n.y;
  }
  limit(a, BallAccelMax);
  accelerate(g.ballvel, a, BallSpeedMax);
  // Kicking is also how a goalie releases a held ball. The ownership fields are updated before
  // kick_taken, so the referee's code sees this kick as the latest.
  g.holder = -1;
  g.last_touch = p.side;
  g.last_kicker = who;
  kick_taken(g, who);
}

// A goalie catches a ball in its catch area, not again within a few cycles;
// the referee judges where and what it caught. True when it caught the ball.
static bool do_catch(Game& g, int who, double dir) {
  Player& p = g.players[who];
  if (!p.goalie || g.mode != PlayOn || g.holder >= 0 || p.catch_ban > 0) return false;
  // Set before the area test, so a miss costs as much as a catch. game_step counts it down before
  // commands run: after a try in step 10, steps 11 to 14 are refused and step 15 is allowed.
  p.catch_ban = CatchBanSteps;
  dir = clampd(dir, -180, 180);
  const Vec rel = {g.ball.x - p.pos.x, g.ball.y - p.pos.y};
  // Rotates the ball's offset into the frame of the catch direction. The area is then a plain
  // rectangle starting at the goalie's centre: 1.2 long times the kind's stretch, and 0.5 to
  // either side.
  const double a = -(p.body + dir) / Deg;
  const double along = rel.x * std::cos(a) - rel.y * std::sin(a);
  const double across = rel.x * std::sin(a) + rel.y * std::cos(a);
  if (along < 0 || along > CatchLength * type_of(p).catch_stretch || std::fabs(across) > CatchHalfWidth) return false;
  if (back_pass(g, who)) return false;
  g.holder = who;
  // Kept relative to the body, so the held ball swings round as the goalie turns.
  g.hold_dir = dir;
  g.holder_moves = GoalieHeldMoves;
  g.ballvel = {0, 0};
  g.last_touch = p.side;
  g.last_kicker = g.taker = -1;
  ball_caught(g, who);
  return true;
}

// Dash power runs from 0 to 100; a dash aside or backwards pushes less. It
// spends stamina, down to the player's extra stamina below zero.
static void do_dash(Player& p, double power, double dir) {
  const PlayerType& t = type_of(p);
  // Power is cut to what the player can pay. With 30 stamina and 50 extra, a dash of 100 becomes
  // 80 and stamina ends at 0, not -50, so the extra is there again next step.
  power = std::fmin(clampd(power, 0, 100), p.stamina + t.extra_stamina);
  p.stamina = std::fmax(0.0, p.stamina - power);
  dir = std::round(clampd(dir, -180, 180));
  const double off = std::fabs(dir);
  // The rate is linear between three points: 1 straight ahead, 0.4 sideways, 0.7 backwards. At 45
  // degrees it is 0.7, at 135 degrees 0.55.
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
  const PlayerType& t = type_of(p);
  // At or below 2400 stamina both recovery and effort drop each cycle. Effort climbs again from
  // 4800 up, but recovery does not come back until restore_stamina.
  if (p.stamina <= RecoverDecThr * StaminaMax && p.recovery > RecoverMin)
    p.recovery = std::fmax(RecoverMin, p.recovery - RecoverDec);
  if (p.stamina <= EffortDecThr * StaminaMax && p.effort > t.effort_min)
    p.effort = std::fmax(t.effort_min, p.effort - EffortDec);
  if (p.stamina >= EffortIncThr * StaminaMax && p.effort < t.effort_max)
    p.effort = std::fmin(t.effort_max, p.effort + EffortInc);
  // The smallest of three limits, so stamina cannot pass its maximum nor capacity fall below zero.
  // Once capacity is used up, nothing is regained.
  const double inc = std::fmin(std::fmin(p.recovery * t.stamina_inc_max, StaminaMax - p.stamina), p.capacity);
  p.stamina += inc;
  p.capacity -= inc;
}

static void restore_stamina(Player& p) {
  p.stamina = StaminaMax;
  p.effort = type_of(p).effort_max;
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
      // Speed resists turning: kind 0 moving at 0.4 and asking for 90 degrees turns 90 / (1 + 5 *
      // 0.4) = 30. The noise before this is up to a tenth of the moment either way.
      p.body = normangle(p.body + moment / (1 + type_of(p).inertia_moment * speed));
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
  // Coinciding centres give no line to part along, and dividing by their distance would fail, so
  // the caller's `facing` is used.
  const Vec u = d > 1e-9 ? Vec{r.x / d, r.y / d} : polar(1, facing);
  const double over = min_dist - d;
  // With centres 0.5 apart, a minimum of 0.6 and a share of 0.5, each object moves 0.05. A share
  // of 0 leaves `pa` where it is and 1 leaves `pb`.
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
    // Stopping at i visits each pair once. If two players coincide, the fallback angle moves `p`
    // backwards, away from where it faces.
    for (int j = 0; j < i; ++j) {
      Player& q = g.players[j];
      if (separate(q.pos, q.vel, p.pos, p.vel, 2 * PlayerSize, 0.5, p.body + 180)) {
        p.state |= StatePlayerCollide;
        q.state |= StatePlayerCollide;
      }
    }
  }
  // A held ball is placed by game_step from its holder, so players near it must not knock it away.
  if (g.holder >= 0) return;
  const double player_share = g.mode == PlayOn ? 0 : 1;
  for (int i = 0; i < g.nplayers; ++i) {
    Player& p = g.players[i];
    if (separate(p.pos, p.vel, g.ball, g.ballvel, PlayerSize + BallSize, player_share, p.body))
      p.state |= StateBallCollide | StateBallToPlayer;
  }
}

// Works in passes: every command, then every player's movement, then the ball, collisions and the
// referee. Commands are thus judged against the ball and players before this step's movement,
// although an earlier player's kick or move is already visible to later ones.
void game_step(Game& g) {
  g.nsaid = 0;
  ++g.step;
  ++g.mode_steps;
  for (int i = 0; i < g.nplayers; ++i) {
    Player& p = g.players[i];
    ++p.steps;
    if (p.catch_ban > 0) --p.catch_ban;
    // Cleared before the command runs, because do_body and then collisions add the bits that
    // describe this step.
    p.state = 0;
    if (p.body_pending) do_body(g, i);
    if (p.neck_pending) {
      // Both the request and the resulting angle are clamped: a neck at 60 asked for 50 more stops
      // at 90.
      p.neck = clampd(p.neck + clampd(p.neck_moment, -180, 180), -NeckMax, NeckMax);
      ++p.necks;
    }
    p.body_pending = p.neck_pending = false;
    p.body_this_step = 0;
  }
  // Marks where words said during commands end, so that the caller can tell them from those added
  // by the referee later in the step.
  g.said_at_commands = g.nsaid;
  for (int i = 0; i < g.nplayers; ++i) {
    Player& p = g.players[i];
    if (g.motion_noise) {
      // Noise scales with speed, so a player at rest does not drift.
      const double r = PlayerRand * std::hypot(p.vel.x, p.vel.y);
      p.vel.x += r * (2 * game_random(g) - 1);
      p.vel.y += r * (2 * game_random(g) - 1);
    }
    // Position takes the full velocity and decay follows. A full forward dash from rest by kind 0
    // covers 0.6 before noise, and 0.24 of speed is left for the next step.
    p.pos.x = clampd(p.pos.x + p.vel.x, -PitchHalfLength - OuterMargin, PitchHalfLength + OuterMargin);
    p.pos.y = clampd(p.pos.y + p.vel.y, -PitchHalfWidth - OuterMargin, PitchHalfWidth + OuterMargin);
    p.vel.x *= type_of(p).decay;
    p.vel.y *= type_of(p).decay;
    update_stamina(p);
  }
  // The ball's place before it moves, so that the referee can judge the path it took and not just
  // where it ended.
  const Vec from = g.ball;
  if (g.holder >= 0) {
    const Player& h = g.players[g.holder];
    // Uses the holder's position and body after this step's movement, so the ball does not lag
    // behind.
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
    // Decay alone would never reach zero. Stopping a crawling ball makes the test above skip it,
    // and with it the noise draws.
    if (std::hypot(g.ballvel.x, g.ballvel.y) < 1e-3) g.ballvel = {0, 0};
  }
  collisions(g);
  // Remembered beforehand because referee_step may start the second half; comparing the two
  // restores stamina once, at the change.
  const bool first_half = !g.second_half;
  referee_step(g, from);
  if (first_half && g.second_half)  // a fresh half for every player
    for (int i = 0; i < g.nplayers; ++i) restore_stamina(g.players[i]);
}
