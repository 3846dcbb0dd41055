// Process frame shared by both programs: start-up with its command line, the
// log, the orderly shutdown and the fatal-error routine.
#include "core/agent.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/link.h"
#include "core/mainloop.h"
#include "core/role.h"
#include "core/world.h"
#include "neural/learner.h"
#include "neural/network.h"
#include "output/queue.h"
#include "perception/dispatch.h"

Agent agent;
Role role = FieldPlayerRole;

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

void closelog() {
  if (agent.Logfile >= 0) close(agent.Logfile);
  agent.Logfile = -1;
}

double monotonicseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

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
  const double end = monotonicseconds() + ByeWaitSeconds * agent.CycleMs / 100;
  char scratch[TextSize];
  for (double left; (left = end - monotonicseconds()) > 0;) {
    pollfd ready{ss.socketfd, POLLIN, 0};
    if (poll(&ready, 1, int(left * 1000) + 1) > 0)
      while (recv(ss.socketfd, scratch, sizeof scratch, 0) >= 0) {
      }
  }
}

}  // namespace

int agentmain(int argc, char** argv) {
  // A console whose reader has gone must not end the game.
  std::signal(SIGPIPE, SIG_IGN);
  // A standard stream closed at start gets /dev/null, so that neither the log
  // nor the socket takes its descriptor (and console prints never reach them).
  for (int fd = 0; fd <= 2; fd++)
    if (fcntl(fd, F_GETFD) == -1) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);

  readteamname();
  readcyclelength();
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
  initvar();
  mainloop(stdin);
}

bool checkteamname(const char* name, char* why, int size) {
  char rule[64];
  std::snprintf(rule, sizeof rule, "a team name is %s", TeamNameRule);
  int length = 0;
  for (const char* c = name; *c; c++, length++) {
    // The value itself is not echoed: it may hold control characters.
    if (!teamnamechar(*c)) {
      std::snprintf(why, size_t(size), "TOVI_TEAM has the character 0x%02x at position %d: %s",
                    unsigned(static_cast<unsigned char>(*c)), length + 1, rule);
      return false;
    }
  }
  if (length == 0) {
    std::snprintf(why, size_t(size), "TOVI_TEAM is empty: %s", rule);
    return false;
  }
  if (length > TeamNameMax) {
    std::snprintf(why, size_t(size), "TOVI_TEAM is %d characters long: %s", length, rule);
    return false;
  }
  return true;
}

long cyclemicros(long micros) { return micros * agent.CycleMs / 100; }

void initvar() {
  world = World{};
  output = Output{};
  perception = Perception{};
  timing = Timing{};
  // A layer whose weight file is missing starts with all weights zero.
  neural = Neural{};
  loadneural(neural.KickNeural, "KickNeural1", "KickNeural2");
}

void logline(const char* format, ...) {
  if (agent.Logfile < 0) return;
  char line[TextSize + 128];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  if (n >= int(sizeof line)) n = sizeof line - 1;
  // One write per line: appended whole even when agents share the file.
  if (write(agent.Logfile, line, size_t(n)) < 0) return;
}

void logf(const char*) {}

char* strlwr(char* text) {
  for (char* c = text; *c; c++)
    if (*c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
  return text;
}

void endgame() {
  closelog();
  saveneural(neural.KickNeural, "KickNeural1", "KickNeural2");
  // The weights are safe before the wait: a stop that cannot wait loses nothing.
  std::fflush(stdout);
  leaveserver();
  if (serverlink.SockSer.socketfd >= 0) close(serverlink.SockSer.socketfd);
  std::exit(0);
}

void errorf(const char* text) {
  logf(text);
  closelog();
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", role.Name, text);
  std::exit(1);
}
