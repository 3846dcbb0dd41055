// recvmess on whole real streams in their order (each message meets the world
// state the ones before it left): every call is timed on its own, and the
// median and 99th percentile per kind of message are reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/agent.h"
#include "core/timing.h"
#include "core/role.h"
#include "core/world.h"
#include "frame/state.h"
#include "output/queue.h"
#include "perception/dispatch.h"
#include "support/console.h"
#include "support/udpsink.h"
#include "support/percentile.h"

namespace {

std::vector<std::string> lowercased(const char* file) {
  std::ifstream in(std::string(TOVI_FIXTURES) + "/" + file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(strlwr(line.data()));
  return lines;
}

std::string kindof(const std::string& message) { return message.substr(1, message.find_first_of(" )") - 1); }

// One pass over the stream from a fresh state per iteration; the iteration's
// time is that of its see messages alone.
void streambench(benchmark::State& state, const char* file, const Role& programrole) {
  const std::vector<std::string> stream = lowercased(file);
  UdpSink sink = udpsink_open();
  const int console = muteconsole();
  std::map<std::string, std::vector<double>> times;
  for (auto _ : state) {
    role = programrole;
    resetstate();
    udpsink_aimlink(sink);
    double see = 0;
    for (const std::string& message : stream) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(recvmess(message.c_str()));
      const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
      const std::string kind = kindof(message);
      times[kind].push_back(ns);
      if (kind == "see") see += ns;
    }
    state.SetIterationTime(see * 1e-9);
    udpsink_drain(sink);
  }
  unmuteconsole(console);
  udpsink_close(sink);
  for (const char* kind : {"see", "sense_body", "hear"}) {
    if (times[kind].empty()) continue;
    state.counters[std::string(kind) + "_p50_ns"] = percentile(times[kind], 0.5);
    state.counters[std::string(kind) + "_p99_ns"] = percentile(times[kind], 0.99);
  }
}

void BM_RecvmessStreamLeftPlayer(benchmark::State& state) {
  streambench(state, "stream-left-player.txt", FieldPlayerRole);
}
BENCHMARK(BM_RecvmessStreamLeftPlayer)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RecvmessStreamRightGoalie(benchmark::State& state) {
  streambench(state, "stream-right-goalie.txt", GoalieRole);
}
BENCHMARK(BM_RecvmessStreamRightGoalie)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
