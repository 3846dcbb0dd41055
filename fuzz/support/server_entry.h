// The practice server's entry for fuzzing and for the test that replays its
// kept inputs: every datagram it can receive (init and reconnect messages,
// player commands, monitor greetings and messages), through the server's own
// handling, with the game stepped in between. Aborts with a message when the
// server answers a datagram twice or its state leaves its bounds.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "check.h"
#include "physics.h"
#include "protocol.h"
#include "server.h"

namespace fuzzentry {

constexpr int Senders = 4;
constexpr int StepsMax = 300;  // steps of one input: beyond, a step costs time and finds nothing new

// Loopback sockets standing for the clients: every answer of the server goes
// to one of them, so nothing leaves this process's own ports.
struct ServerRig {
  Server s;
  int senders[Senders];
  sockaddr_in addr[Senders];
  FILE* null_rcg;
  FILE* null_rcl;
};

inline int loopback_socket(sockaddr_in* bound) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (bound) *bound = a;
  return fd;
}

// Datagrams waiting at the clients' sockets, taken away.
inline int answers(ServerRig& r) {
  int n = 0;
  char buf[65536];
  for (int k = 0; k < Senders; ++k)
    while (recv(r.senders[k], buf, sizeof buf, MSG_DONTWAIT) >= 0) ++n;
  return n;
}

inline ServerRig& server_rig() {
  static ServerRig* r = [] {
    auto* rig = new ServerRig{};
    for (int k = 0; k < Senders; ++k) rig->senders[k] = loopback_socket(&rig->addr[k]);
    rig->null_rcg = std::fopen("/dev/null", "w");
    rig->null_rcl = std::fopen("/dev/null", "w");
    return rig;
  }();
  return *r;
}

// Each datagram of the input (NUL between them) starts with a byte saying
// where it goes: its low two bits the main port, a player's port, a monitor's
// port, or none (the game steps instead); the next three which player or
// monitor; the top ones which client sends it. The input's first byte picks
// the cycle the game starts at.
inline void practice_server(const uint8_t* data, size_t size) {
  ServerRig& r = server_rig();
  Server& s = r.s;
  server_close_ports(s);
  const int main_fd = s.main_fd > 0 ? s.main_fd : loopback_socket(nullptr);
  const int start = size > 0 ? (data[0] % 2 ? FullTimeCycle - 1 - data[0] : data[0] * 10) : 0;
  s = Server{};
  s.main_fd = main_fd;
  s.listen.s_addr = htonl(INADDR_LOOPBACK);
  s.printed_cycle = -1;
  static char dir[] = "/dev/null";
  const uint64_t seed = size > 1 ? data[1] + 1u : 1u;
  s.setup = {6000, dir, true, false, seed};
  game_init(s.game, start, 2, 5, seed);
  monitors_init(s.monitors, s.listen, &s.setup);
  s.gamelog.on = true;
  s.gamelog.rcg = r.null_rcg;
  s.gamelog.rcl = r.null_rcl;
  s.gamelog.cycle = start;
  answers(r);

  size_t at = size > 0 ? 1 : 0;
  int steps = 0;
  char text[DatagramMax];
  while (at < size) {
    const uint8_t how = data[at++];
    size_t n = 0;
    while (at < size && data[at] != 0) {
      if (n < sizeof text - 1) text[n++] = static_cast<char>(data[at]);
      ++at;
    }
    ++at;
    text[n] = '\0';
    const int target = how & 3, which = (how >> 2) & 7, sender = (how >> 5) % Senders;
    if (target == 3) {
      if (++steps > StepsMax) continue;
      game_step(s.game);
      after_step(s);
      if (which == 0)
        for (int i = 0; i < s.game.nplayers; ++i) send_see(s, i);
      answers(r);
      continue;
    }
    const int owner = target == 0   ? -1
                      : target == 1 ? (s.game.nplayers > 0 ? which % s.game.nplayers : -1)
                                    : MonitorOwner + which;
    if (target == 1 && owner < 0) continue;
    if (target == 2 && !s.monitors.m[which].on) continue;
    const bool greeting = target == 0 && parse_dispinit(text) > 0;
    server_datagram(s, owner, text, r.addr[sender]);
    const int got = answers(r);
    FUZZ_CHECK(greeting || got <= 1);
    FUZZ_CHECK(s.game.nplayers >= 0 && s.game.nplayers <= MaxPlayers);
    FUZZ_CHECK(s.game.nteams >= 0 && s.game.nteams <= 2);
  }
  // Whatever came, a frame of the game fits its buffer.
  char frame[ShowMessageMax];
  for (int v : {0, 3, 4, 5}) FUZZ_CHECK(build_show(s.game, v, frame, sizeof frame) < ShowMessageMax - 1);
  server_close_ports(s);
  s.game.nplayers = 0;
}

}  // namespace fuzzentry
