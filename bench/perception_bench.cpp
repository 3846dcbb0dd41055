// Perception timings on real datagrams: recvmess on see messages (a typical
// one and all of them in turn), a body message and auditory messages, and
// getpart over a whole see message.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/agent.h"
#include "core/role.h"
#include "core/world.h"
#include "frame/state.h"
#include "perception/dispatch.h"
#include "perception/tokenizer.h"

namespace {

// Lines are lower-cased before the prefix test, so kind must be given in lower case. The space
// that ends each kind makes the whole word match, not just its beginning. A file that can't be
// opened gives an empty list.
std::vector<std::string> datagrams(const char* file, const char* kind) {
  std::ifstream in(std::string(TOVI_FIXTURES) + "/" + file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    strlwr(line.data());
    if (line.rfind(kind, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The see message of median length among those of the game scenes.
const std::string& typicalsee() {
  // Read and sorted once, at the first call; later runs and repetitions share the same string.
  static const std::string see = [] {
    std::vector<std::string> all = datagrams("see-play.txt", "(see ");
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    // With an even count this is the upper of the two middle ones: index 2 of 4 messages, as of 5.
    return all[all.size() / 2];
  }();
  return see;
}

void freshgame() {
  resetstate();
  role = GoalieRole;  // prints nothing on play modes; without a log file it logs nothing
  std::snprintf(world.TeamName, sizeof world.TeamName, "tovi");
  initinfo();
  world.AgentNumber = 2;
}

// The state is reset once per run, not per iteration, so from the second pass on the message meets
// the world it left itself.
void BM_RecvmessTypicalSee(benchmark::State& state) {
  freshgame();
  const std::string& see = typicalsee();
  for (auto _ : state) benchmark::DoNotOptimize(recvmess(see.c_str()));
  state.SetLabel(std::to_string(see.size()) + " bytes");
}
BENCHMARK(BM_RecvmessTypicalSee)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_RecvmessEverySee(benchmark::State& state) {
  freshgame();
  std::vector<std::string> all = datagrams("stream-left-player.txt", "(see ");
  for (const std::string& line : datagrams("see-play.txt", "(see ")) all.push_back(line);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(recvmess(all[i].c_str()));
    // Wraps to the first message after the last: with three messages i goes 0, 1, 2, 0.
    i = i + 1 == all.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_RecvmessEverySee)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_RecvmessSenseBody(benchmark::State& state) {
  freshgame();
  // Copied out, because the list is a temporary that ends with this statement. The fixture must
  // hold at least 401 body messages.
  const std::string body = datagrams("sense-body.txt", "(sense_body ")[400];
  world.Turn = 1;
  for (auto _ : state) benchmark::DoNotOptimize(recvmess(body.c_str()));
}
BENCHMARK(BM_RecvmessSenseBody)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_RecvmessHear(benchmark::State& state) {
  freshgame();
  const std::string texts[] = {"(hear 184 referee play_on)", datagrams("hear-players.txt", "(hear ")[5]};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(recvmess(texts[i].c_str()));
    // Alternates between 0 and 1, so the reported time is an average over the referee's and the
    // player's message.
    i ^= 1;
  }
}
BENCHMARK(BM_RecvmessHear)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_GetpartTypicalSee(benchmark::State& state) {
  const std::string& see = typicalsee();
  for (auto _ : state) {
    // Starting again at 0 makes one iteration a walk over the whole message, not a single part;
    // getpart moves the cursor on until it meets the end mark.
    int cursor = 0;
    while (see[size_t(cursor)] != '\0') benchmark::DoNotOptimize(getpart(see.c_str(), cursor));
  }
}
BENCHMARK(BM_GetpartTypicalSee)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
