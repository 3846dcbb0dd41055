// The practice server's lockstep clock: a virtual clock that its agents wait
// on. Each agent tells the server's clock port when it waits ("wait SEQ T" or
// "sleep SEQ T", T in virtual microseconds or "-" for none) and is told "now
// SEQ T" when it wakes: at T, or (for a wait) at a datagram sent to it. The
// clock moves on to the earliest wake-up (a step, a see or an agent's) only
// when every agent waits; what the agents sent meanwhile is handled in a
// fixed order (by agent, in the order they came in), so that the same seed
// gives the same game. Agents are taken in one at a time, by the key of their
// "hello KEY PORT" (PORT their game socket's), while the clock stands at 0
// until the expected number is in. One that does not wait again within the
// stall limit (wall time) is named and counted out.
#pragma once

#include <csignal>
#include <cstdio>

#include "server.h"

struct LockstepSetup {
  int expected;  // agents to take in before the clock runs (--players)
  int admit_s;   // wall seconds the start waits for them at most (--wait)
  int stall_s;   // wall seconds an awake agent may take before it is counted out
};

// Runs the game on the virtual clock until it is over or `stop` is set,
// with `clock_fd` the bound clock port.
void lockstep_run(Server& s, int clock_fd, const LockstepSetup& setup, FILE* steps, const volatile sig_atomic_t& stop);
