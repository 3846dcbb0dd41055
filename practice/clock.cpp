// The practice server's clock (see clock.h).
#include "clock.h"

#include <climits>

#include "physics.h"

namespace {

constexpr int EndSteps = 20;  // after time over, until the server ends

}  // namespace

void clock_start(Clock& c, Server& s, FILE* steps) {
  s.start_ns = now_ns();
  c = Clock{s.start_ns + s.step_ns, 0, INT_MAX, steps};
}

long long clock_next_due(const Clock& c) { return c.next_see && c.next_see < c.next_step ? c.next_see : c.next_step; }

void clock_run_due(Clock& c, Server& s, long long now) {
  const long long step = s.step_ns;
  if (now >= c.next_step) {
    if (c.steps) std::fprintf(c.steps, "%d %lld\n", s.game.cycle, (now - c.next_step) / 1000);
    game_step(s.game);
    after_step(s);
    if (s.game.over && c.end_step == INT_MAX) c.end_step = s.game.step + EndSteps;
    c.next_step += step;
    if (now - c.next_step > 10 * step) c.next_step = now + step;  // far behind: start afresh
  }
  if (c.next_see == 0 || now >= c.next_see) c.next_see = send_due_sees(s, now);  // a joiner is due later than the rest
}

bool clock_over(const Clock& c, const Server& s) { return s.game.step >= c.end_step; }

void clock_run(Server& s, FILE* steps, const volatile sig_atomic_t& stop) {
  Clock c;
  clock_start(c, s, steps);
  while (!stop && !clock_over(c, s)) {
    server_wait(s, clock_next_due(c));
    clock_run_due(c, s, now_ns());
  }
}
