// CPU of one agent against the loopback peer, beside the bare loop (the
// agent's waits and no work) fed the same datagrams at the same time.
// Usage: cpu_profile AGENT BARELOOP FIXTURE [CYCLES]
// FIXTURE is a stream of the recorded server messages (its first line the init
// reply); CYCLES (default: all of the stream) body messages are played.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "peer/peer.h"

namespace {

// Starts a program against its own peer and answers its init message.
bool start(AgentProcess& process, Peer& peer, const char* program, const std::string& reply) {
  agent_start(process, program, peer);
  if (!peer_waitinit(peer, 10)) return false;
  peer_reply(peer, reply);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: cpu_profile AGENT BARELOOP FIXTURE [CYCLES]\n");
    return 2;
  }
  const std::vector<std::string> stream = fixturelines(argv[3]);
  if (stream.size() < 2) {
    std::fprintf(stderr, "cpu_profile: no messages in %s\n", argv[3]);
    return 2;
  }
  const int cycles = argc > 4 ? std::atoi(argv[4]) : 1 << 30;
  std::vector<std::string> messages;
  int bodies = 0;
  for (size_t i = 1; i < stream.size(); i++) {
    const bool body = stream[i].rfind("(sense_body", 0) == 0;
    if (body && bodies == cycles) break;
    bodies += body;
    messages.push_back(stream[i]);
  }

  Peer agentpeer = peer_open(), barepeer = peer_open();
  AgentProcess agent, bare;
  if (!start(agent, agentpeer, argv[1], stream[0]) || !start(bare, barepeer, argv[2], stream[0])) {
    std::fprintf(stderr, "cpu_profile: a program did not register\n");
    return 1;
  }
  peer_pump(agentpeer, 0.4);  // the placement at the init reply

  const std::vector<Step> script = servertiming(messages);
  const double agentcpu = agent_cpu(agent), barecpu = agent_cpu(bare), start = peer_now(agentpeer);
  for (const Step& step : script) {
    while (peer_now(agentpeer) < start + step.at) {
      peer_pump(agentpeer, 0.001);
      peer_pump(barepeer, 0);
    }
    peer_send(agentpeer, step.text);
    peer_send(barepeer, step.text);
  }
  peer_pump(agentpeer, 0.1);
  const double wall = peer_now(agentpeer) - start;
  const double agentused = agent_cpu(agent) - agentcpu, bareused = agent_cpu(bare) - barecpu;

  const int agentend = agent_quit(agent, agentpeer), bareend = agent_quit(bare, barepeer);
  const double out = double(agent_stdout(agent).size());
  std::printf("%s: %d cycles in %.1f s of play, %zu datagrams sent by the agent\n", argv[1], bodies, wall,
              agentpeer.sent.size());
  std::printf("  agent      CPU %.2f s = %.2f %% of one core, %.3f ms per cycle (exit %d)\n", agentused,
              100 * agentused / wall, 1000 * agentused / bodies, agentend);
  std::printf("  bare loop  CPU %.2f s = %.2f %% of one core, %.3f ms per cycle (exit %d)\n", bareused,
              100 * bareused / wall, 1000 * bareused / bodies, bareend);
  std::printf("  difference CPU %.2f s = %.3f ms per cycle; standard output %.0f bytes (%.0f bytes/s)\n",
              agentused - bareused, 1000 * (agentused - bareused) / bodies, out, out / wall);
  peer_close(agentpeer);
  peer_close(barepeer);
  return agentend == 0 ? 0 : 1;
}
