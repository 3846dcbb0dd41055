// The role's decisionmaker on recorded world states: a real stream of the
// fixtures is fed through recvmess as the main loop would, and the state before
// every decision is kept; each iteration restores one state and times one decision.
// Built into tovi_bench (field player) and tovig_bench (goalie).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/agent.h"
#include "core/link.h"
#include "core/timing.h"
#include "core/role.h"
#include "core/world.h"
#include "frame/state.h"
#include "neural/network.h"
#include "output/queue.h"
#include "perception/dispatch.h"
#include "support/udpsink.h"
#include "../support/console.h"
#include "../support/percentile.h"

namespace {

// Everything a decision reads or writes, but only the live entries of the queue.
struct State {
  World world;
  Timing timing;
  int ListPek, ListEnd;
  std::vector<std::string> live;  // entries ListPek..ListEnd
};

State takestate() {
  State s{world, timing, output.ListPek, output.ListEnd, {}};
  for (int i = std::max(0, s.ListPek); i <= std::min(s.ListEnd, ListSize - 1); i++)
    s.live.emplace_back(output.List[i].text);
  return s;
}

void putstate(const State& s) {
  world = s.world;
  timing = s.timing;
  for (ListEntry& entry : output.List) entry.text[0] = '\0';
  output.ListPek = s.ListPek;
  output.ListEnd = s.ListEnd;
  int i = std::max(0, s.ListPek);
  for (const std::string& text : s.live) std::memcpy(output.List[i++].text, text.c_str(), text.size() + 1);
}

// The goalie's stream was recorded by the goalie of team "opp": its team
// mates become "tovi" and its opponents "opp".
std::string swapteams(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    if (line.compare(i, 5, "\"opp\"") == 0) {
      out += "\"tovi\"";
      i += 5;
    } else if (line.compare(i, 6, "\"tovi\"") == 0) {
      out += "\"opp\"";
      i += 6;
    } else {
      out += line[i++];
    }
  }
  return out;
}

void serveslot(const UdpSink& sink) {
  if (timing.TimeSlot >= 1 && timing.TimeSlot <= 3) {
    sendmess_list();
    timing.TimeSlot++;
  }
  udpsink_drain(sink);
}

struct Recording {
  std::vector<State> states;
  Neural neural;
  UdpSink sink;
};

// Feeds the stream through recvmess: a body message serves the slots left of
// the cycle before and starts a new one, each decision is followed by one slot.
Recording record() {
  Recording r;
  role = TOVI_BENCH_GOALIE ? GoalieRole : FieldPlayerRole;
  resetstate();
  std::mt19937 random(11);
  std::uniform_real_distribution<double> weight(-1.0, 1.0);
  for (int n = W1Base; n < NeuralSize; n++) neural.KickNeural[n] = weight(random);
  r.sink = udpsink_open();
  udpsink_aimlink(r.sink);
  std::snprintf(world.TeamName, sizeof world.TeamName, "tovi");

  std::ifstream in(std::string(TOVI_FIXTURES) + "/" + TOVI_BENCH_STREAM);
  for (std::string line; std::getline(in, line);) {
    if (TOVI_BENCH_GOALIE) line = swapteams(line);
    std::snprintf(serverlink.bufin, sizeof serverlink.bufin, "%s", line.c_str());
    strlwr(serverlink.bufin);
    const int code = recvmess(serverlink.bufin);
    if (code == 2) {
      while (timing.TimeSlot >= 1 && timing.TimeSlot <= 3) serveslot(r.sink);
      timing.TimeSlot = 1;
    } else if (code == 1 && std::strcmp(world.Event, "before_kick_off") != 0 &&
               std::strcmp(world.Eventtype, "goal_") != 0) {
      r.states.push_back(takestate());
      decisionmaker();
      serveslot(r.sink);
    }
  }
  r.neural = neural;
  return r;
}

void BM_Decisionmaker(benchmark::State& state) {
  const int console = muteconsole();
  static const Recording r = record();
  std::vector<double> times;
  size_t i = 0;
  for (auto _ : state) {
    putstate(r.states[i]);
    neural = r.neural;
    const auto start = std::chrono::steady_clock::now();
    decisionmaker();
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    times.push_back(seconds * 1e9);
    i = i + 1 == r.states.size() ? 0 : i + 1;
  }
  unmuteconsole(console);
  state.counters["median_ns"] = percentile(times, 0.5);
  state.counters["p99_ns"] = percentile(times, 0.99);
  state.SetLabel(std::to_string(r.states.size()) + " states of " + TOVI_BENCH_STREAM);
}
BENCHMARK(BM_Decisionmaker)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
