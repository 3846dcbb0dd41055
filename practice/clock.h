// The practice server's clock: the steps and the players' sees fall due at
// times of the step clock (now_ns); the clock waits for the next due time,
// taking in datagrams meanwhile, and runs what is due.
#pragma once

#include <csignal>
#include <cstdio>

#include "server.h"

struct Clock {
  long long next_step;  // when the next step is due
  long long next_see;   // when the next see is due; 0: none, look at every turn
  int end_step;         // the step the server ends after (20 steps after time over)
  FILE* steps;          // the step log, or nullptr
};

// Starts the step clock now: the first step is due one step on.
void clock_start(Clock& c, Server& s, FILE* steps);

// When the next step or see is due.
long long clock_next_due(const Clock& c);

// Runs what is due at `now`: the step (the game, then its messages, its log
// and the monitors' frames) and the sees.
void clock_run_due(Clock& c, Server& s, long long now);

// True once the game is over and the server's last steps after it are run.
bool clock_over(const Clock& c, const Server& s);

// Runs the game until it is over or `stop` is set: waits for the next due
// time, then runs what is due.
void clock_run(Server& s, FILE* steps, const volatile sig_atomic_t& stop);
