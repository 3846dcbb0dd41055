// The practice server's ports and what it does with each datagram it
// receives; main.cpp runs the clock around it.
#pragma once

#include <netinet/in.h>

#include <cstdio>

#include "game.h"
#include "gamelog.h"
#include "monitor.h"
#include "show.h"

constexpr int DatagramMax = 4096;
constexpr int MonitorOwner = 1000;  // owners of datagrams: -1 the main port, players 0.., monitors from here

struct Client {
  int fd;
  sockaddr_in addr;
};

struct Server {
  Game game;
  in_addr listen;  // the interface all its ports are opened on
  int main_fd;
  Client clients[MaxPlayers];
  FILE* log;
  FILE* times;
  long long body_ns[MaxPlayers];  // when each player's latest sense_body was sent (real time); 0 none yet
  long long arrival_ns;           // when the datagram being handled reached its socket (real time)
  int printed_cycle;
  ShowSetup setup;
  GameLog gamelog;
  Monitors monitors;
};

long long real_ns();
int open_socket(in_addr listen, int port);

// A datagram received on a port of `owner`'s. On a player's port only that
// player's own datagrams count: any other sender's are dropped unanswered.
// Every datagram gets at most one answer.
void server_datagram(Server& s, int owner, const char* text, const sockaddr_in& from);

// After each step: the referee's words and the body messages to the players,
// the game log and the monitors' frames, the progress line.
void after_step(Server& s);
void send_sees(Server& s);

// Closes the ports of the players and the monitors (not the main port).
void server_close_ports(Server& s);
