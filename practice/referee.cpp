// The practice server's referee: play modes and their words, restarts,
// offside, back passes, free-kick faults, drop balls and the game clock.
#include "referee.h"

#include <cmath>
#include <cstdio>

static void say(Game& g, const char* word) {
  if (g.nsaid == 8) return;
  g.said_cycle[g.nsaid] = g.cycle;
  std::snprintf(g.said[g.nsaid++], sizeof g.said[0], "%s", word);
}

static void set_mode(Game& g, Mode m, int side) {
  g.mode = m;
  g.mode_side = side;
  g.mode_steps = 0;
  g.stuck_at = g.ball;
  g.stuck_steps = 0;
  for (int i = 0; i < g.nplayers; ++i) g.players[i].offside_mark = false;
  char name[24];
  playmode_name(g, name, sizeof name);
  say(g, name);
}

bool game_can_move(const Game& g, int who) {
  if (g.mode == BeforeKickOff || g.mode == AfterGoal) return true;
  return g.holder == who && g.mode == FreeKick && g.holder_moves > 0;
}

static bool in_own_penalty_area(int side, Vec v) {
  const double x = side == 0 ? v.x : -v.x;
  return x >= -PitchHalfLength && x <= -PenaltyLineX && std::fabs(v.y) <= PenaltyHalfWidth;
}

static bool in_penalty_area(Vec v) { return std::fabs(v.x) >= PenaltyLineX && std::fabs(v.y) <= PenaltyHalfWidth; }

static bool is_restart(Mode m) {
  return m == KickOff || m == KickIn || m == CornerKick || m == GoalKick || m == FreeKick || m == IndirectFreeKick;
}

// Modes in which the clock stands still.
static bool is_stopped(Mode m) {
  return m == BeforeKickOff || m == AfterGoal || m == TimeOver || m == FreeKickFault || m == BackPass || m == Offside ||
         m == CatchFault;
}

// The ball stops where a fault was made; the other side gets a free kick there after a pause.
static void call_fault(Game& g, Mode fault, int side, Vec at) {
  at.x = clampd(at.x, -PitchHalfLength + 1, PitchHalfLength - 1);
  at.y = clampd(at.y, -PitchHalfWidth + 1, PitchHalfWidth - 1);
  g.ball = g.foul_at = at;
  g.ballvel = {0, 0};
  g.holder = -1;
  g.taker = g.last_kicker = -1;
  set_mode(g, fault, side);
}

// At a kick, the kicker's team mates beyond the ball, the second last
// opponent and the halfway line are marked offside.
static void mark_offside(Game& g, int kicker) {
  const int side = g.players[kicker].side;
  const double sign = side == 0 ? 1 : -1;
  double first = 0, second = 0;  // the two opponents nearest their goal line, not behind halfway
  for (int i = 0; i < g.nplayers; ++i) {
    const Player& o = g.players[i];
    if (o.side == side) continue;
    const double x = sign * o.pos.x;
    if (x > first)
      second = first, first = x;
    else if (x > second)
      second = x;
  }
  const double line = std::fmax(second, sign * g.ball.x);
  for (int i = 0; i < g.nplayers; ++i) {
    Player& m = g.players[i];
    m.offside_mark = m.side == side && i != kicker && sign * m.pos.x > line;
    m.offside_at = m.pos;
  }
}

// A marked player that comes near the ball is offside.
static void check_offside(Game& g) {
  for (int i = 0; i < g.nplayers; ++i) {
    const Player& m = g.players[i];
    if (m.offside_mark && distance(m.pos, g.ball) < OffsideArea) {
      call_fault(g, Offside, m.side, m.offside_at);
      return;
    }
  }
}

static void restart(Game& g, Mode m, int side, Vec at) {
  g.ball = at;
  g.ballvel = {0, 0};
  g.holder = -1;
  g.taker = g.last_kicker = -1;
  set_mode(g, m, side);
}

// A player within the circle round `centre` is put on it, plus its own size,
// into the field rather than out of it, and stands there as after a move.
static void push_out(Player& p, Vec centre) {
  const double keep = KickOffMargin + PlayerSize;
  const Vec r = {p.pos.x - centre.x, p.pos.y - centre.y};
  const double d = std::hypot(r.x, r.y);
  if (d >= keep) return;
  Vec away = d > 0 ? Vec{r.x / d, r.y / d} : Vec{p.side == 0 ? -1.0 : 1.0, 0};
  if (std::fabs(centre.x + away.x * keep) > PitchHalfLength) away.x = -away.x;
  if (std::fabs(centre.y + away.y * keep) > PitchHalfWidth) away.y = -away.y;
  p.pos = {centre.x + away.x * keep, centre.y + away.y * keep};
  p.vel = {0, 0};
}

// Play goes on with the ball where it lies, or at the nearest corner of a
// penalty area it lies in, and every player of both sides put out of the
// circle round it, as the official server drops the ball.
static void drop_ball(Game& g) {
  Vec at = g.ball;
  if (in_penalty_area(at)) at = {std::copysign(PenaltyLineX, at.x), std::copysign(PenaltyHalfWidth, at.y)};
  say(g, "drop_ball");
  restart(g, PlayOn, 0, at);
  for (int i = 0; i < g.nplayers; ++i) push_out(g.players[i], at);
}

// The goal, or the restart the referee gives, for a ball that went out. A
// kick-in is taken level with where the ball ended the step.
static void judge_ball(Game& g, const BallOut& out) {
  const Vec to = out.end;
  const int other = g.last_touch == 0 ? 1 : 0;
  if (out.goal_line) {
    const double y = out.cross_y;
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
  restart(g, KickIn, other, {clampd(to.x, -PitchHalfLength, PitchHalfLength), std::copysign(PitchHalfWidth, to.y)});
}

// Kick-offs go to the left in the first half, to the right in the second and
// to the side that conceded, whether or not that side has players.
static void kick_off(Game& g, int side) { restart(g, KickOff, side, {0, 0}); }

// The side that does not take a restart keeps its distance: out of the circle
// round the ball (the centre circle before a kick-off), out of the penalty
// area at a goal kick. A player put back there stands still.
static void keep_off(Game& g) {
  int defending;
  switch (g.mode) {
    case KickOff:
    case KickIn:
    case CornerKick:
    case FreeKick:
    case IndirectFreeKick:
    case GoalKick: defending = 1 - g.mode_side; break;
    case AfterGoal: defending = g.mode_side; break;
    case BeforeKickOff: defending = g.second_half ? 0 : 1; break;
    default: return;
  }
  const Vec centre = is_restart(g.mode) ? g.ball : Vec{0, 0};
  for (int i = 0; i < g.nplayers; ++i) {
    Player& p = g.players[i];
    if (p.side != defending) continue;
    if (g.mode == GoalKick) {
      const double line = g.mode_side == 0 ? -PenaltyLineX : PenaltyLineX;
      if (in_own_penalty_area(g.mode_side, p.pos)) {
        p.pos.x = line + std::copysign(PlayerSize, -line);
        p.vel = {0, 0};
      }
      continue;
    }
    push_out(p, centre);
  }
}

// A pause that is over ends in its restart: the kick-off after the players
// took their places, after half time and after a goal; the free kick after a
// fault.
static void end_pause(Game& g) {
  switch (g.mode) {
    case BeforeKickOff:
      if (g.second_half) {
        if (g.mode_steps >= HalfTimeSteps) kick_off(g, 1);
      } else if (g.first_join_step >= 0 && ((g.nplayers >= g.expected && g.step - g.last_join_step >= PlacementSteps) ||
                                            g.step - g.first_join_step >= g.wait_steps)) {
        kick_off(g, 0);
      }
      break;
    case AfterGoal:
      if (g.mode_steps >= GoalPauseSteps) kick_off(g, 1 - g.mode_side);
      break;
    case FreeKickFault:
    case BackPass:
    case Offside:
    case CatchFault:
      if (g.mode_steps >= FoulPauseSteps)
        restart(g, g.mode == BackPass ? IndirectFreeKick : FreeKick, 1 - g.mode_side, g.foul_at);
      break;
    default: break;
  }
}

// One cycle on, to half time and time over; false when one of them came.
static bool run_clock(Game& g) {
  ++g.cycle;
  if (g.cycle == HalfTimeCycle && !g.second_half) {
    g.second_half = true;
    say(g, "half_time");
    restart(g, BeforeKickOff, 0, {0, 0});
    return false;
  }
  if (g.cycle >= FullTimeCycle) {
    say(g, g.nteams < 2 ? "time_up_without_a_team" : "time_up");
    set_mode(g, TimeOver, 0);
    g.over = true;
    return false;
  }
  return true;
}

// A restart nobody takes, or a ball that stays put in play, is dropped.
static void drop_when_stuck(Game& g) {
  if (is_restart(g.mode)) {
    if (g.mode_steps >= DropBallSteps) drop_ball(g);
  } else if (g.mode == PlayOn) {
    if (distance(g.ball, g.stuck_at) > BallStuckArea) {
      g.stuck_at = g.ball;
      g.stuck_steps = 0;
    } else if (++g.stuck_steps >= DropBallSteps) {
      drop_ball(g);
    }
  }
}

static bool kick_allowed(const Game& g, int side) {
  return g.mode == PlayOn || (is_restart(g.mode) && side == g.mode_side);
}

// The taker may play the ball on while it has not left its reach. A goal kick
// is in play once the ball has left the penalty area (see step_done), every
// other restart at its kick.
Call kick_taken(Game& g, int who) {
  if (!kick_allowed(g, g.players[who].side)) return CallRefused;
  if (g.mode == PlayOn && g.taker == who && g.taker_away) {
    call_fault(g, FreeKickFault, g.players[who].side, g.ball);
    return CallFault;
  }
  const bool set_piece = g.mode == KickIn || g.mode == CornerKick || g.mode == GoalKick;
  if (g.taker != who) g.taker = -1;
  if (g.mode == GoalKick) {
    g.taker = who;
  } else if (g.mode != PlayOn) {
    set_mode(g, PlayOn, 0);
    g.taker = who;
    g.taker_away = false;
  }
  if (set_piece) {
    for (int i = 0; i < g.nplayers; ++i) g.players[i].offside_mark = false;
  } else {
    mark_offside(g, who);
  }
  return CallPlay;
}

// A goalie's catch of a ball a team mate kicked is a back pass; caught outside
// its own penalty area, the ball goes to the other side.
Call ball_caught(Game& g, int who) {
  const int side = g.players[who].side;
  if (g.last_kicker >= 0 && g.last_kicker != who && g.players[g.last_kicker].side == side) {
    // The free kick is taken outside the goal area.
    const Vec at = {std::fabs(g.ball.x) > GoalAreaLineX ? std::copysign(GoalAreaLineX, g.ball.x) : g.ball.x, g.ball.y};
    call_fault(g, BackPass, side, at);
    return CallRefused;
  }
  say(g, side == 0 ? "goalie_catch_ball_l" : "goalie_catch_ball_r");
  if (!in_own_penalty_area(side, g.ball)) {
    call_fault(g, CatchFault, side, g.ball);
    return CallFault;
  }
  set_mode(g, FreeKick, side);
  return CallPlay;
}

void ball_out(Game& g, const BallOut& out) {
  g.ball_out = true;
  g.out = out;
}

// The clock moves on in a step that begins in a running mode, also when the
// ball then goes out or into the goal; a pause that ends restarts play first,
// so that its restart and the next cycle come in one step.
void step_done(Game& g) {
  const bool out = g.ball_out;
  g.ball_out = false;
  if (g.mode == PlayOn) check_offside(g);
  end_pause(g);
  if (!is_stopped(g.mode) && run_clock(g)) {
    if (out && g.holder < 0) judge_ball(g, g.out);
    if (g.mode == GoalKick && g.taker >= 0 && !in_own_penalty_area(g.mode_side, g.ball)) {
      const int taker = g.taker;
      set_mode(g, PlayOn, 0);
      g.taker = taker;
      g.taker_away = false;
    }
    if (g.taker >= 0 && distance(g.ball, g.players[g.taker].pos) > kickable_distance(g.players[g.taker]))
      g.taker_away = true;
    drop_when_stuck(g);
  }
  keep_off(g);
}
