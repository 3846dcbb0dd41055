// CPU of one agent against the loopback peer, beside two bare loops (the
// agent's waits and no work: the old waits of 1 ms at a time in every state,
// and today's, without a time-out while no slot is due) fed the same datagrams
// at the same time.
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
bool start(AgentProcess& process, Peer& peer, const char* program, const std::string& reply,
           const AgentOptions& options = {}) {
  agent_start(process, program, peer, options);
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

  Peer agentpeer = peer_open(), barepeer = peer_open(), waitpeer = peer_open();
  AgentProcess agent, bare, waitloop;
  AgentOptions untilinput;
  untilinput.args = {"127.0.0.1", std::to_string(waitpeer.port), "untilinput"};
  if (!start(agent, agentpeer, argv[1], stream[0]) || !start(bare, barepeer, argv[2], stream[0]) ||
      !start(waitloop, waitpeer, argv[2], stream[0], untilinput)) {
    std::fprintf(stderr, "cpu_profile: a program did not register\n");
    return 1;
  }
  peer_pump(agentpeer, 0.4);  // the placement at the init reply

  const std::vector<Step> script = servertiming(messages);
  const double agentcpu = agent_cpu(agent), barecpu = agent_cpu(bare), waitcpu = agent_cpu(waitloop);
  const double start = peer_now(agentpeer);
  for (const Step& step : script) {
    while (peer_now(agentpeer) < start + step.at) {
      peer_pump(agentpeer, 0.001);
      peer_pump(barepeer, 0);
      peer_pump(waitpeer, 0);
    }
    peer_send(agentpeer, step.text);
    peer_send(barepeer, step.text);
    peer_send(waitpeer, step.text);
  }
  peer_pump(agentpeer, 0.1);
  const double wall = peer_now(agentpeer) - start;
  const double agentused = agent_cpu(agent) - agentcpu, bareused = agent_cpu(bare) - barecpu;
  const double waitused = agent_cpu(waitloop) - waitcpu;

  const int agentend = agent_quit(agent, agentpeer), bareend = agent_quit(bare, barepeer);
  const int waitend = agent_quit(waitloop, waitpeer);
  const double out = double(agent_stdout(agent).size());
  std::printf("%s: %d cycles in %.1f s of play, %zu datagrams sent by the agent\n", argv[1], bodies, wall,
              agentpeer.sent.size());
  std::printf("  agent                  CPU %.2f s = %.2f %% of one core, %.3f ms per cycle (exit %d)\n", agentused,
              100 * agentused / wall, 1000 * agentused / bodies, agentend);
  std::printf("  bare loop, old waits   CPU %.2f s = %.2f %% of one core, %.3f ms per cycle (exit %d)\n", bareused,
              100 * bareused / wall, 1000 * bareused / bodies, bareend);
  std::printf("  bare loop, today's     CPU %.2f s = %.2f %% of one core, %.3f ms per cycle (exit %d)\n", waitused,
              100 * waitused / wall, 1000 * waitused / bodies, waitend);
  std::printf("  agent against them: %.2f and %.2f; beyond today's bare loop %.3f ms per cycle\n", agentused / bareused,
              agentused / waitused, 1000 * (agentused - waitused) / bodies);
  std::printf("  standard output %.0f bytes (%.0f bytes/s)\n", out, out / wall);
  peer_close(agentpeer);
  peer_close(barepeer);
  peer_close(waitpeer);
  return agentend == 0 ? 0 : 1;
}
