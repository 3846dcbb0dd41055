// Kick learner: the rule that learns from the verdicts (the greedy one, the
// default, or a bandit that explores), its settings and its random generator.
#pragma once

#include <cstdint>

enum class LearnerKind { Greedy, Bandit };

struct Learner {
  LearnerKind Kind = LearnerKind::Greedy;
  double Epsilon = 0.1;  // bandit: the chance of a kick drawn among all 14
  double Rate = 0.3;     // bandit: the learning rate of its training step
  uint64_t Seed = 0;     // bandit: the start of the generator, as logged
  uint64_t State = 0;
};

extern Learner learner;

// The learner from TOVI_LEARNER (greedy or bandit; greedy when unset) and the
// bandit's TOVI_EPSILON, TOVI_RATE and TOVI_SEED (without it a seed of this
// process and moment, or on the lockstep clock of the agent's place in the start). A bad value ends the agent before
// anything is written or sent.
void readlearner();

// The bandit's settings and seed into the log (nothing with the greedy rule).
void loglearner();

// Draws from the learner's generator: uniform in [0, 1).
double learnerrandom();

// The output (1..14) of the kick whose forward pass `net` holds: the largest
// output, ties to the lowest; with the bandit, a kick drawn uniformly among all
// 14 with the chance Epsilon, logged as an exploration kick.
int choosekick(double* net);

// The bandit's training step on output k of the kick whose inputs `net`
// holds: a fresh forward pass, then the error of that output alone (target 1
// for good, 0 for bad) back through it into W2's column k and W1.
void banditstep(double* net, int k, bool good);
