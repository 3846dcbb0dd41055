// Visual, body and referee messages in the official server's forms.
#include "messages.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "random.h"

// Whole degrees in -179..180.
static int whole_degrees(double deg) {
  const long d = std::lround(normangle(deg));
  return d == -180 ? 180 : static_cast<int>(d);
}

namespace {

// The random choices of one visual message; a message built without dice (as
// tests do) has exact distances and every band decided at its middle.
struct Dice {
  uint64_t state;
  double next() { return state == 0 ? 0.5 : random_uniform(state); }
};

// What an observer sees of one object.
struct Sight {
  double dist, dir;     // distance and direction relative to the view direction
  double dchg, dirchg;  // distance and direction change
  bool in_view, close;
  bool stepped;  // distances in the official server's steps
};

}  // namespace

// With noise, distances come in steps that grow with the distance, as on the
// official server: `step` 0.01 for landmarks, 0.1 for the ball and players.
static Sight look(Vec from, Vec vel, double view, Vec at, Vec at_vel, bool noise, double step) {
  Sight s;
  const Vec r = {at.x - from.x, at.y - from.y};
  s.dist = std::hypot(r.x, r.y);
  s.dir = normangle(direction(r) - view);
  s.dchg = s.dirchg = 0;
  s.stepped = noise;
  if (s.dist > 0) {
    const Vec e = {r.x / s.dist, r.y / s.dist};
    const Vec v = {at_vel.x - vel.x, at_vel.y - vel.y};
    s.dchg = v.x * e.x + v.y * e.y;
    s.dirchg = (e.x * v.y - e.y * v.x) / s.dist * Deg;
  }
  if (noise && s.dist > 0) {
    // The distance change is given as a share of the distance, in steps of 0.02.
    const double shown = std::round(std::exp(std::round(std::log(s.dist) / step) * step) * 10) / 10;
    s.dchg = shown * std::round(s.dchg / s.dist / 0.02) * 0.02;
    s.dist = shown;
  }
  s.in_view = std::fabs(s.dir) <= ViewHalfAngle;
  s.close = s.dist <= CloseDistance;
  return s;
}

// Kept for sure up to `near`, never from `far` on, by chance in between.
static bool within_band(double dist, double near, double far, Dice& dice) {
  if (dist <= near) return true;
  if (dist >= far) return false;
  return dice.next() < (far - dist) / (far - near);
}

static void put_place(Out& o, const Sight& s) {
  put(o, " ");
  put_number(o, s.dist, 1);
  put(o, " %d", whole_degrees(s.dir));
}

static void put_changes(Out& o, const Sight& s) {
  put(o, " ");
  put_number(o, s.dchg, s.stepped ? 3 : 2);
  put(o, " ");
  put_number(o, s.dirchg, 1);
}

// Flags, goals and the ball: in view with name (and change values when near),
// close behind as a lone upper-case letter.
static void put_object(Out& o, const char* name, char close_name, const Sight& s, Dice& dice) {
  if (s.in_view) {
    put(o, " ((%s)", name);
    put_place(o, s);
    // Change values come within 20 m; between 20 and 40 m only by chance.
    if (s.dist <= 20 || (dice.state != 0 && within_band(s.dist, 20, 40, dice))) put_changes(o, s);
    put(o, ")");
  } else if (s.close) {
    put(o, " ((%c)", close_name);
    put_place(o, s);
    put(o, ")");
  }
}

// The lines the line of sight meets within their length: one from inside the
// field, up to two from outside.
static void put_lines(Out& o, Vec from, double view) {
  const bool inside = std::fabs(from.x) <= PitchHalfLength && std::fabs(from.y) <= PitchHalfWidth;
  const Vec u = polar(1, view);
  int seen = 0;
  for (const FieldLine& l : Lines) {
    if (seen == (inside ? 1 : 2)) break;
    const bool vertical = l.a.x == l.b.x;
    const double du = vertical ? u.x : u.y;
    if (std::fabs(du) < 1e-9) continue;
    const double t = vertical ? (l.a.x - from.x) / du : (l.a.y - from.y) / du;
    if (t <= 0) continue;
    const double along = vertical ? from.y + t * u.y : from.x + t * u.x;
    const double lo = vertical ? l.a.y : l.a.x, hi = vertical ? l.b.y : l.b.x;
    if (along < lo || along > hi) continue;
    const int s = whole_degrees(l.normal - view);  // rounded first: facing a line straight gives 90
    put(o, " ((%s) ", l.name);
    put_number(o, t, 1);
    put(o, " %d)", s > 0 ? s - 90 : s + 90);
    ++seen;
  }
}

int build_see(const Game& g, int who, uint64_t seed, char* buf, int cap) {
  Out o = {buf, cap, 0};
  Dice dice = {seed};
  const Player& me = g.players[who];
  const double view = me.body + me.neck;
  const Vec still = {0, 0};
  const bool noise = seed != 0;
  put(o, "(see %d", g.cycle);
  for (const Landmark& m : Landmarks) {
    const Sight s = look(me.pos, me.vel, view, m.pos, still, noise, 0.01);
    put_object(o, m.name, m.goal ? 'G' : 'F', s, dice);
  }
  put_object(o, "b", 'B', look(me.pos, me.vel, view, g.ball, g.ballvel, noise, 0.1), dice);
  for (int i = 0; i < g.nplayers; ++i) {
    if (i == who) continue;
    const Player& p = g.players[i];
    const Sight s = look(me.pos, me.vel, view, p.pos, p.vel, noise, 0.1);
    if (!s.in_view) {
      if (s.close) {
        put(o, " ((P)");
        put_place(o, s);
        put(o, ")");
      }
      continue;
    }
    // Number kept from 20 to 40 m by chance, the team from 40 to 60 m.
    const bool numbered = within_band(s.dist, 20, 40, dice);
    const bool named = numbered || within_band(s.dist, 40, 60, dice);
    if (numbered) {
      put(o, " ((p \"%s\" %d%s)", g.teams[p.side], p.unum, p.goalie ? " goalie" : "");
      put_place(o, s);
      put_changes(o, s);
      put(o, " %d %d)", whole_degrees(p.body - view), whole_degrees(p.body + p.neck - view));
    } else {
      if (named)
        put(o, " ((p \"%s\")", g.teams[p.side]);
      else
        put(o, " ((p)");
      put_place(o, s);
      put(o, ")");
    }
  }
  put_lines(o, me.pos, view);
  put(o, ")");
  return o.len;
}

int build_sense_body(const Game& g, int who, char* buf, int cap) {
  Out o = {buf, cap, 0};
  const Player& p = g.players[who];
  const double speed = std::hypot(p.vel.x, p.vel.y);
  const int speed_dir = speed > 0 ? whole_degrees(direction(p.vel) - p.body - p.neck) : 0;
  put(o, "(sense_body %d (view_mode high normal) (stamina ", g.cycle);
  put_number(o, p.stamina, 2);
  put(o, " ");
  put_number(o, p.effort, 3);
  put(o, ") (speed ");
  put_number(o, speed, 2);
  put(o, " %d) (head_angle %d) (kick %d) (dash %d) (turn %d) (say 0) (turn_neck %d))", speed_dir, whole_degrees(p.neck),
      p.kicks, p.dashes, p.turns, p.necks);
  return o.len;
}

int build_hear_referee(int cycle, const char* word, char* buf, int cap) {
  Out o = {buf, cap, 0};
  put(o, "(hear %d referee %s)", cycle, word);
  return o.len;
}
