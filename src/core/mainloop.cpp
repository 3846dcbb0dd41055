// Main loop and cycle timing: reads input, runs the decision after each visual
// message, and serves the three send slots of each cycle (100 ms unless
// TOVI_CYCLE_MS says otherwise). Only while a slot is due does it wake after
// 1 ms (scaled alike) without input; otherwise it sleeps until input.
#include "core/mainloop.h"

#include <cstring>

#include "core/agent.h"
#include "core/link.h"
#include "core/pause.h"
#include "core/world.h"
#include "neural/training.h"
#include "output/queue.h"

Timing timing;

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
