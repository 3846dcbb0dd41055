// The practice server's ports and what it does with each datagram it
// receives and after each step; clock.h runs the clock around it.
#pragma once

#include <netinet/in.h>
#include <poll.h>

#include <cstdio>

#include "game.h"
#include "gamelog.h"
#include "monitor.h"
#include "params.h"

constexpr int DatagramMax = 4096;
// The command log stops here (a whole game writes some 15 MB): a flood of
// datagrams must not fill the disk.
constexpr long long LogCap = 64LL << 20;
constexpr int MonitorOwner = 1000;  // owners of datagrams: -1 the main port, players 0.., monitors from here

struct Client {
  int fd;
  sockaddr_in addr;
  bool gone;  // said (bye): nothing more is sent to it
};

struct Server {
  Game game;
  in_addr listen;  // the interface all its ports are opened on
  int main_fd;
  Client clients[MaxPlayers];
  FILE* log;
  long long log_bytes;  // written to `log` so far; it stops at LogCap
  FILE* times;
  long long body_ns[MaxPlayers];    // when each player's latest sense_body was sent (real time); 0 none yet
  long long see_ns[MaxPlayers];     // when each player's next see is due (now_ns)
  long long start_ns;               // when the step clock began (now_ns)
  long long step_ns = 100'000'000;  // the length of one step: 100 ms unless --cycle-ms says otherwise
  long long arrival_ns;             // when the datagram being handled reached its socket (real time)
  int printed_cycle;
  ServerSetup setup;
  GameLog gamelog;
  Monitors monitors;
};

// Under --lockstep (lockstep.h): the time every clock reading of the server
// gives, and who is told of each datagram the server sends.
struct ClockTap {
  const long long* now_ns = nullptr;
  void (*sent)(const sockaddr_in& to) = nullptr;
};
extern ClockTap clock_tap;

long long real_ns();
long long now_ns();   // the step clock (monotonic), or the virtual clock under --lockstep
long long wall_ns();  // monotonic, whatever the step clock
int open_socket(in_addr listen, int port);

// A datagram received on a port of `owner`'s. On a player's port only that
// player's own datagrams count: any other sender's are dropped unanswered.
// Every datagram gets at most one answer.
void server_datagram(Server& s, int owner, const char* text, const sockaddr_in& from);

// After each step: the referee's words and the body messages to the players,
// the game log and the monitors' frames, the progress line.
void after_step(Server& s);

// Each player sees every 1.5 steps (150 ms) from when it joined, on a tick of
// a tenth of a step of the step clock (counted from `start_ns`), as the
// official server gives each client a rhythm of its own.
inline long long see_interval_ns(const Server& s) { return s.step_ns * 3 / 2; }
void send_see(Server& s, int who);
// Sends the sees due at `now`; returns when the next one is due (0: none).
long long send_due_sees(Server& s, long long now);

// Waits for datagrams on every port until `until` (now_ns) and handles
// those that came; returns at the first that came, or at `until`.
void server_wait(Server& s, long long until);

// The ports a server takes datagrams on, with their owners (as
// server_datagram takes them): at most PortsMax.
constexpr int PortsMax = MaxPlayers + 1 + MonitorMax;
int server_ports(const Server& s, pollfd* fds, int* owner);

// Reads what waits at one port (at most 64 datagrams) and hands each on to
// `take`: server_datagram, or the lockstep clock's queue.
using DatagramSink = void (*)(Server& s, int owner, const char* text, const sockaddr_in& from);
void server_drain(Server& s, int fd, int owner, DatagramSink take);

// Closes the ports of the players and the monitors (not the main port).
void server_close_ports(Server& s);
