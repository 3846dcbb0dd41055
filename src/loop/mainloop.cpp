// Main loop and cycle timing: reads input, runs the decision after each visual
// message, and serves the three send slots of each cycle (100 ms unless
// TOVI_CYCLE_MS says otherwise). Only while a slot is due does it wake after
// 1 ms (scaled alike) without input; otherwise it sleeps until input.
#include "loop/mainloop.h"

#include <cerrno>
#include <cstring>

#include "core/agent.h"
#include "core/link.h"
#include "core/pause.h"
#include "core/role.h"
#include "core/timing.h"
#include "core/world.h"
#include "frame/state.h"
#include "neural/training.h"
#include "output/queue.h"
#include "perception/dispatch.h"

namespace {

void printplayerlist() {
  const BallInfo& b = world.Ball;
  std::printf("Ball turn:%d distance:%f direction:%d\n", b.turn, double(b.distance), b.direction);
  for (int i = 0; i < 11; i++) {
    const ObjectInfo& p = world.TeamPlayer[i];
    std::printf("Teamplayer %d turn:%d distance:%f direction:%d\n", i + 1, p.turn, double(p.distance), p.direction);
  }
  for (int i = 0; i < 11; i++) {
    const ObjectInfo& p = world.OppPlayer[i];
    std::printf("Oppplayer %d turn:%d distance:%f direction:%d\n", i + 1, p.turn, double(p.distance), p.direction);
  }
}

// A console line must match a command exactly, newline included.
int consolecommand(const char* line) {
  if (std::strcmp(line, "quit\n") == 0) endgame();
  if (std::strcmp(line, "pl\n") == 0) printplayerlist();
  return 3;
}

}  // namespace

void mainloop(FILE* console) {
  int consolefd = fileno(console);
  int socketfd = serverlink.SockSer.socketfd;
  fd_set fds;
  FD_ZERO(&fds);
  FD_SET(consolefd, &fds);
  FD_SET(socketfd, &fds);
  int nfds = (consolefd > socketfd ? consolefd : socketfd) + 1;

  initteamname();

  char buffer[TextSize] = "";
  for (;;) {
    const bool slotdue = timing.TimeSlot >= 1 && timing.TimeSlot <= 3;
    int code = getfromserver(console, &fds, consolefd, nfds, buffer, slotdue);
    if (code == 2) {
      timing.TimeSlot = 1;
      timing.SenseRec_time.tv_nsec = serverlink.Rec_time.tv_nsec;
    } else if (code == 1) {
      if (std::strcmp(world.Eventtype, "goal_") == 0)
        goalsituation();
      else if (std::strcmp(world.Event, "before_kick_off") != 0)
        decisionmaker();
    } else if (code == 0) {
      slotcheck();
    }
  }
}

void initteamname() {
  std::snprintf(output.messtosend, sizeof output.messtosend, "(init %s%s", agent.Team, role.InitOptions);
  std::snprintf(world.TeamName, sizeof world.TeamName, "%s", agent.Team);
  if (sendmess(output.messtosend) != 0) errorf("cannot send the init message");
}

int getfromserver(FILE* console, fd_set* fds, int consolefd, int nfds, char* buffer, bool slotdue) {
  (void)console;
  ServerLink& s = serverlink;
  // The goalie echoes the latest input on every call: "gfs %s\n", written
  // without the formatting, since it runs some ten times a cycle.
  if (role.EchoInput) {
    std::fputs("gfs ", stdout);
    std::fputs(buffer, stdout);
    std::putchar('\n');
  }

  // A whole console line already read needs no wait.
  bool linewaiting = std::memchr(s.ConsoleBuf, '\n', size_t(s.ConsoleLen)) != nullptr;
  fd_set ready = *fds;
  if (!s.ConsoleOpen) FD_CLR(consolefd, &ready);
  int n;
  if (linewaiting) {
    FD_ZERO(&ready);
    FD_SET(consolefd, &ready);
    n = 1;
  } else {
    // Between the slots nothing is due, so only input can end the wait.
    n = waitinput(&ready, nfds, slotdue ? cyclemicros(1000) : -1);
    if (n < 0 && errno == EINTR) return 0;
    if (n < 0) errorf("waiting for input failed");
    if (n == 0) return 0;
  }
  if (readclock(&s.Rec_time) != 0) errorf("reading the clock failed");

  if ((s.ConsoleOpen || linewaiting) && FD_ISSET(consolefd, &ready))
    return takeconsoleline(consolefd, buffer) ? consolecommand(buffer) : 3;
  if (FD_ISSET(s.SockSer.socketfd, &ready)) return takedatagram(buffer) ? recvmess(serverlink.bufin) : 3;
  return 3;
}

void slotcheck() {
  if (readclock(&timing.Now_time) != 0) errorf("reading the clock failed");
  // Elapsed microseconds since the body message, modulo one second.
  long e = timing.Now_time.tv_nsec / 1000 - timing.SenseRec_time.tv_nsec / 1000;
  if (e < 0) e += 1000000;

  const int slot = timing.TimeSlot;
  if (slot < 1 || slot > 3) return;
  // For the 100 ms cycle; both scale with the cycle in use.
  static constexpr long Last[] = {33332, 66665, 99998};  // a slot is served while e is at most this
  static constexpr long Wake[] = {33333, 66666, 0};      // then sleeps until this moment (slot 3 not)
  if (e <= cyclemicros(Last[slot - 1])) {
    sendmess_list();
    if (Wake[slot - 1]) sleepmicros(cyclemicros(Wake[slot - 1]) - e);
  } else {
    removemess_list();
    logline("Missed slot %d\n", slot);
  }
  timing.TimeSlot = slot + 1;
}
