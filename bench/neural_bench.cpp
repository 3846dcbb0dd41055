// Kick learning timings: one kick choice, one training step, and a save and
// load of both weight files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "core/timing.h"
#include "core/world.h"
#include "frame/state.h"
#include "neural/network.h"
#include "neural/selection.h"
#include "neural/training.h"
#include "output/queue.h"
#include "support/console.h"

namespace {

// Random weights and a mid-game world: some players near, the goals in view.
void setupgame() {
  resetstate();
  std::mt19937 random(11);
  std::uniform_real_distribution<double> weight(-1.0, 1.0);
  for (int n = W1Base; n < NeuralSize; n++) neural.KickNeural[n] = weight(random);
  world.Turn = 1000;
  for (int i = 0; i < 11; i++) {
    world.OppPlayer[i] = ObjectInfo{1000 - i, 3.0f * float(i), -90 + 18 * i};
    world.TeamPlayer[i] = ObjectInfo{1000 - i, 2.5f * float(i), 100 - 20 * i};
  }
  world.GoalR = ObjectInfo{1000, 40.0f, 20};
  world.FlagGRT = ObjectInfo{1000, 45.0f, 30};
  world.AttackAngle = 10;
  timing.TimeSlot = 1;
}

void BM_kickball(benchmark::State& state) {
  setupgame();
  // A full queue starts again at its first entry, so the kicks never overflow it.
  for (auto _ : state) {
    kickball();
    benchmark::DoNotOptimize(world.LastKick);
  }
}
BENCHMARK(BM_kickball);

void BM_trainingstep(benchmark::State& state) {
  setupgame();
  kickball();
  int console = muteconsole();
  for (auto _ : state) {
    goodkick(neural.KickNeural, world.LastKick);
    benchmark::ClobberMemory();
  }
  unmuteconsole(console);
}
BENCHMARK(BM_trainingstep);

void BM_saveandload(benchmark::State& state) {
  setupgame();
  char name[] = "/tmp/tovi-neural-bench-XXXXXX";
  const std::string dir = mkdtemp(name);
  const std::string file1 = dir + "/KickNeural1", file2 = dir + "/KickNeural2";
  int console = muteconsole();
  for (auto _ : state) {
    saveneural(neural.KickNeural, file1.c_str(), file2.c_str());
    loadneural(neural.KickNeural, file1.c_str(), file2.c_str());
  }
  unmuteconsole(console);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_saveandload)->Unit(benchmark::kMicrosecond);

}  // namespace
