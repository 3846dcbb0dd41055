// The agent's state as a whole: its start values, the network's loading at
// start and its saving at the orderly end.
#include "frame/state.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/agent.h"
#include "core/link.h"
#include "core/pause.h"
#include "core/timing.h"
#include "core/world.h"
#include "neural/network.h"
#include "output/queue.h"
#include "perception/dispatch.h"

namespace {

// Says goodbye to the server and reads and drops what still comes for a
// while, so that the server takes the player off by its own goodbye before
// the socket closes: a server that finds a player's socket gone in the middle
// of a pass may still write to it. A goodbye that cannot be sent changes nothing.
void leaveserver() {
  const SockSer& ss = serverlink.SockSer;
  if (ss.socketfd < 0) return;
  static const char bye[] = "(bye)";
  if (sendto(ss.socketfd, bye, sizeof bye - 1, 0, reinterpret_cast<const sockaddr*>(&ss.serveraddr),
             sizeof ss.serveraddr) < 0)
    return;
  const long long end = clockmicros() + (long long)(ByeWaitSeconds * 1e6) * agent.CycleMs / 100;
  char scratch[TextSize];
  for (long long left; (left = end - clockmicros()) > 0;) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(ss.socketfd, &ready);
    // In whole milliseconds and one more, so that the wait never ends short.
    if (waitinput(&ready, ss.socketfd + 1, (left / 1000 + 1) * 1000) > 0)
      while (recv(ss.socketfd, scratch, sizeof scratch, 0) >= 0) {
      }
  }
}

}  // namespace

void resetstate() {
  const int logfile = agent.Logfile;
  const SockSer link = serverlink.SockSer;
  agent = Agent{};
  agent.Logfile = logfile;
  serverlink = ServerLink{};
  serverlink.SockSer = link;
  world = World{};
  output = Output{};
  perception = Perception{};
  timing = Timing{};
  neural = Neural{};
}

void initvar() { loadneural(neural.KickNeural, "KickNeural1", "KickNeural2"); }

void endgame() {
  closelog();
  saveneural(neural.KickNeural, "KickNeural1", "KickNeural2");
  // The weights are safe before the wait: a stop that cannot wait loses nothing.
  std::fflush(stdout);
  leaveserver();
  if (serverlink.SockSer.socketfd >= 0) close(serverlink.SockSer.socketfd);
  std::exit(0);
}
