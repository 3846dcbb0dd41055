// Kick training: the verdict on the latest kick from the referee's restart or
// from who is at the ball, and one step of backpropagation on its output.
#include "neural/training.h"

#include <cstdio>
#include <cstring>

#include "core/agent.h"
#include "core/world.h"
#include "neural/learner.h"
#include "neural/network.h"

namespace {

constexpr double LearningRate = 0.35;

enum class GoodWhen { OwnSide, OtherSide };

// The restarts that judge a kick: the side letter that makes it good, the log
// words of each verdict and the number of training steps.
struct Restart {
  const char* type;
  GoodWhen good;
  const char* goodline;
  const char* badline;
  int steps;
};

constexpr Restart Restarts[] = {
    {"goal_kick_", GoodWhen::OwnSide, "good kick2", "bad kick2", 2},
    {"kick_in_", GoodWhen::OwnSide, "good kick", "bad kick", 1},
    {"corner_kick_", GoodWhen::OwnSide, "good kick", "bad kick", 1},
    {"free_kick_", GoodWhen::OwnSide, "good kick", "bad kick", 1},
    {"offside_", GoodWhen::OtherSide, "good kick", "bad kick", 1},
    // The main loop holds every decision while the play mode is a goal: this
    // verdict comes from goalsituation, with the bandit only.
    {"goal_", GoodWhen::OwnSide, "good kick3", "bad kick3", 3},
};
constexpr const Restart& Goal = Restarts[5];

bool ownside(char side) { return (side == 'l' && world.AgentSide == 0) || (side == 'r' && world.AgentSide == 1); }
bool otherside(char side) { return (side == 'r' && world.AgentSide == 0) || (side == 'l' && world.AgentSide == 1); }

// Logs the verdict, trains the kicked output `steps` times and clears the kick.
void verdict(bool good, const char* line, int steps) {
  logline("%s Turn %d\n", line, world.Turn);
  for (int n = 0; n < steps; n++) {
    if (learner.Kind == LearnerKind::Bandit) {
      std::printf("F\xf6re \xe4ndring\n");
      banditstep(neural.KickNeural, world.LastKick, good);
      std::printf("Efter \xe4ndring\n");
    } else if (good) {
      goodkick(neural.KickNeural, world.LastKick);
    } else {
      badkick(neural.KickNeural, world.LastKick);
    }
  }
  world.Getsituation = 0;
}

// True when a player seen in this cycle stands within two kickable areas of
// the ball.
bool atball(const ObjectInfo (&players)[11]) {
  for (const ObjectInfo& p : players)
    if (seennow(p) && getlength(p, world.Ball) < world.Kickable_area + world.Kickable_area) return true;
  return false;
}

// One step of backpropagation from the signals of the kick's forward pass:
// toward output k alone being on, or (bad) only output k toward off.
void trainstep(double* net, int k, bool good) {
  double delta[OutputCount + 1] = {};
  for (int i = 1; i <= OutputCount; i++) {
    if (!good && i != k) continue;
    double o = OutputSignal(net, i);
    double target = good && i == k ? 1.0 : 0.0;
    delta[i] = (1.0 - o) * (target - o);
  }
  double epsilon[HiddenCount + 1] = {};
  for (int j = 1; j <= HiddenCount; j++) {
    double sum = 0.0;
    for (int i = 1; i <= OutputCount; i++) sum += delta[i] * W2(net, j, i);
    double h = HiddenSignal(net, j);
    epsilon[j] = (1.0 - h) * h * sum;
  }
  std::printf("F\xf6re \xe4ndring\n");
  for (int j = 0; j <= HiddenCount; j++)
    for (int i = 1; i <= OutputCount; i++) W2(net, j, i) += LearningRate * delta[i] * HiddenSignal(net, j);
  for (int m = 0; m <= InputCount; m++)
    for (int j = 1; j <= HiddenCount; j++) W1(net, m, j) += LearningRate * epsilon[j] * net[m];
  std::printf("Efter \xe4ndring\n");
}

}  // namespace

void kicksituation() {
  World& w = world;
  if (w.Eventturn == w.Turn) {
    // While the clock stands still the agent may kick again and again after
    // one referee message; that message judged only a kick made before it.
    if (w.RefereeCount == w.KickRefereeCount) return;
    if (std::strcmp(w.Eventtype, "kick_off_") == 0) {
      w.Getsituation = 0;
      return;
    }
    for (const Restart& r : Restarts) {
      if (std::strcmp(w.Eventtype, r.type) != 0) continue;
      bool good = r.good == GoodWhen::OwnSide ? ownside(w.Eventside) : otherside(w.Eventside);
      verdict(good, good ? r.goodline : r.badline, r.steps);
      return;
    }
    return;
  }
  if (!seennow(w.Ball)) return;
  if (atball(w.OppPlayer))
    verdict(false, "bad kick", 1);
  else if (atball(w.TeamPlayer))
    verdict(true, "good kick", 1);
}

void goalsituation() {
  World& w = world;
  if (learner.Kind != LearnerKind::Bandit || w.Getsituation != 1) return;
  // A kick made after the goal was announced (none is) is not its cause.
  if (std::strcmp(w.Eventtype, Goal.type) != 0 || w.RefereeCount == w.KickRefereeCount) return;
  bool good = ownside(w.Eventside);
  verdict(good, good ? Goal.goodline : Goal.badline, Goal.steps);
}

void goodkick(double* net, int k) { trainstep(net, k, true); }
void badkick(double* net, int k) { trainstep(net, k, false); }
