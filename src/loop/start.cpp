// Start-up of both programs: the command line, the team name and cycle length
// from the environment, the log, the link, the start values, the main loop.
#include "loop/start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/agent.h"
#include "core/link.h"
#include "core/lockstep.h"
#include "core/role.h"
#include "frame/state.h"
#include "loop/mainloop.h"
#include "neural/learner.h"

namespace {

// The port argument: leading decimal digits in the manner of atoi, kept in
// 16 bits (and without atoi's overflow on long digit runs).
unsigned short portofarg(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) text++;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') text++;
  unsigned value = 0;
  for (; *text >= '0' && *text <= '9'; text++) value = (value * 10 + unsigned(*text - '0')) & 0xFFFFu;
  return static_cast<unsigned short>(negative ? 0u - value : value);
}

// The team's name from TOVI_TEAM into `agent.Team`; a bad one ends the agent
// before anything is written or sent.
void readteamname() {
  const char* name = std::getenv("TOVI_TEAM");
  if (!name) return;
  char why[128];
  if (!checkteamname(name, why, sizeof why)) errorf(why);
  std::snprintf(agent.Team, sizeof agent.Team, "%s", name);
}

// The cycle length from TOVI_CYCLE_MS into `agent.CycleMs`; a bad one ends
// the agent before anything is written or sent.
void readcyclelength() {
  const char* text = std::getenv("TOVI_CYCLE_MS");
  if (!text) return;
  int value = 0;
  const char* c = text;
  for (; *c >= '0' && *c <= '9' && value <= 100; c++) value = value * 10 + (*c - '0');
  // The value itself is not echoed: it may hold control characters.
  if (c == text || *c || value < 10 || value > 100)
    errorf("TOVI_CYCLE_MS must be the length of one server cycle in whole milliseconds, 10 to 100");
  agent.CycleMs = value;
}

}  // namespace

int agentmain(int argc, char** argv) {
  resetstate();
  // A console whose reader has gone must not end the game.
  std::signal(SIGPIPE, SIG_IGN);
  // A standard stream closed at start gets /dev/null, so that neither the log
  // nor the socket takes its descriptor (and console prints never reach them).
  for (int fd = 0; fd <= 2; fd++)
    if (fcntl(fd, F_GETFD) == -1) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);

  readteamname();
  readcyclelength();
  clockorder();  // a bad TOVI_CLOCK or TOVI_CLOCK_ORDER ends the agent here, before anything is written
  readlearner();
  agent.Logfile = open(role.LogName, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (agent.Logfile < 0)
    std::fprintf(stderr, "%s: cannot create the log file %s: %s; playing on without a log\n", role.Name, role.LogName,
                 std::strerror(errno));
  loglearner();

  // Room for any host name and for the dotted address that replaces it.
  char host[256] = "localhost";
  unsigned short port = 6000;
  if (argc == 2 || argc == 3) std::snprintf(host, sizeof host, "%s", argv[1]);
  if (argc == 3) port = portofarg(argv[2]);

  initserconnection(host, port);
  if (serverlink.SockSer.socketfd == -1) errorf(serverlink.LinkError);
  initclock(serverlink.SockSer.serveraddr, serverlink.SockSer.socketfd);
  initvar();
  mainloop(stdin);
}
