// Kick learner: reading the learner's settings, its random generator, the
// choice of the kick with exploration and the bandit's training step.
#include "neural/learner.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/agent.h"
#include "core/lockstep.h"
#include "core/world.h"
#include "neural/network.h"

Learner learner;

namespace {

// splitmix64: a small generator whose whole state is one number.
uint64_t nextrandom(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A number of the environment within [low, high]; a bad one ends the agent
// (the value itself is not echoed: it may hold control characters).
double readnumber(const char* name, double fallback, double low, double high, const char* rule) {
  const char* text = std::getenv(name);
  if (!text) return fallback;
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text, &end);
  if (end == text || *end || errno || !std::isfinite(value) || value < low || value > high) {
    char why[160];
    std::snprintf(why, sizeof why, "%s must be %s", name, rule);
    errorf(why);
  }
  return value;
}

uint64_t readseed() {
  const char* text = std::getenv("TOVI_SEED");
  if (!text) {
    // On the lockstep clock the same game comes again: a seed of the agent's place in the start.
    if (const long order = clockorder(); order >= 0) {
      uint64_t mix = 0x746f7669u + uint64_t(order);
      return nextrandom(mix);
    }
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    uint64_t mix = uint64_t(t.tv_sec) * 1000000007ull ^ uint64_t(t.tv_nsec) ^ (uint64_t(getpid()) << 32);
    return nextrandom(mix);
  }
  uint64_t value = 0;
  const char* c = text;
  for (; *c >= '0' && *c <= '9' && c - text < 19; c++) value = value * 10 + uint64_t(*c - '0');
  if (c == text || *c) errorf("TOVI_SEED must be a whole number of 1 to 19 digits");
  return value;
}

}  // namespace

void readlearner() {
  learner = Learner{};
  const char* kind = std::getenv("TOVI_LEARNER");
  if (!kind || std::strcmp(kind, "greedy") == 0) return;
  if (std::strcmp(kind, "bandit") != 0) errorf("TOVI_LEARNER must be greedy or bandit");
  learner.Kind = LearnerKind::Bandit;
  learner.Epsilon = readnumber("TOVI_EPSILON", learner.Epsilon, 0.0, 1.0, "a number from 0 to 1");
  learner.Rate = readnumber("TOVI_RATE", learner.Rate, 0.0, 100.0, "a number from 0 to 100");
  learner.Seed = learner.State = readseed();
}

void loglearner() {
  if (learner.Kind != LearnerKind::Bandit) return;
  logline("bandit learner: epsilon %g rate %g seed %llu\n", learner.Epsilon, learner.Rate,
          static_cast<unsigned long long>(learner.Seed));
}

double learnerrandom() { return double(nextrandom(learner.State) >> 11) * 0x1.0p-53; }

int choosekick(double* net) {
  if (learner.Kind == LearnerKind::Bandit && learnerrandom() < learner.Epsilon) {
    int k = 1 + int(learnerrandom() * OutputCount);
    logline("explore kick %d Turn %d\n", k, world.Turn);
    return k;
  }
  int best = 1;
  for (int k = 2; k <= OutputCount; k++)
    if (OutputSignal(net, k) > OutputSignal(net, best)) best = k;
  return best;
}

void banditstep(double* net, int k, bool good) {
  propargate(net);
  const double o = OutputSignal(net, k);
  const double delta = o * (1.0 - o) * ((good ? 1.0 : 0.0) - o);
  double epsilon[HiddenCount + 1] = {};
  for (int j = 1; j <= HiddenCount; j++) {
    double h = HiddenSignal(net, j);
    epsilon[j] = h * (1.0 - h) * delta * W2(net, j, k);
  }
  for (int j = 0; j <= HiddenCount; j++) W2(net, j, k) += learner.Rate * delta * HiddenSignal(net, j);
  for (int m = 0; m <= InputCount; m++)
    for (int j = 1; j <= HiddenCount; j++) W1(net, m, j) += learner.Rate * epsilon[j] * net[m];
}
