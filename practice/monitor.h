// Monitors watching a practice game live: each greets the main port with
// (dispinit version N), gets a port of its own, the parameter messages once
// and then one frame per step, until it says (dispbye) or goes away.
#pragma once

#include <netinet/in.h>

#include "game.h"
#include "params.h"

constexpr int MonitorMax = 16;

struct Monitor {
  bool on;
  int fd;  // a port of its own, connected to the monitor's address
  sockaddr_in addr;
  int version;
};

struct Monitors {
  Monitor m[MonitorMax];
  in_addr listen;  // the interface its ports are opened on
  const ServerSetup* setup;
};

void monitors_init(Monitors& ms, in_addr listen, const ServerSetup* setup);

// A datagram to the main port. Returns false when it is no monitor's; otherwise
// the monitor is served (or told why not, from the main port `main_fd`).
bool monitors_greeting(Monitors& ms, int main_fd, const char* text, const sockaddr_in& from);

// A datagram on monitor `k`'s own port: (dispbye) ends it, anything else is an
// illegal command form and changes nothing.
void monitors_message(Monitors& ms, int k, const char* text);

// Monitor `k` has gone away (its port refused a frame).
void monitors_gone(Monitors& ms, int k);

// One frame of the latest step to every monitor.
void monitors_step(Monitors& ms, const Game& g);

void monitors_close(Monitors& ms);
