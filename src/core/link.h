// Server link: one non-blocking UDP socket to the soccer server, and the console.
#pragma once

#include <netinet/in.h>
#include <sys/select.h>

#include <cstdio>
#include <ctime>

#include "core/world.h"

struct SockSer {
  int socketfd = -1;
  sockaddr_in serveraddr{};  // the port follows every accepted datagram
};

struct ServerLink {
  struct SockSer SockSer;
  char awaymess[TextSize] = "";  // copy of the datagram being sent
  char bufin[TextSize] = "";     // lower-cased copy of the latest datagram
  timespec Rec_time{};           // when the latest wait found input ready
  char LinkError[160] = "";      // why the set-up failed, for the message on standard error
  // Console input not yet handed out: lines are served one per call.
  char ConsoleBuf[TextSize] = "";
  int ConsoleLen = 0;
  bool ConsoleOpen = true;  // false once standard input reached its end
};

extern ServerLink serverlink;

// Sets up `serverlink.SockSer`; failure leaves `socketfd` at -1.
void initserconnection(char* host, unsigned short port);

// Sends the role's init message and sets `TeamName`.
void initteamname();

// Sends one text as one datagram; returns 0 when it went out whole.
int sendmess(const char* text);

// Waits for the console or the socket and handles one input: at most 1 ms
// (scaled with the cycle length) while a send slot is due, otherwise until
// input comes.
// Returns 0 idle, 1 visual message, 2 body message, 3 anything else.
int getfromserver(FILE* console, fd_set* fds, int consolefd, int nfds, char* buffer, bool slotdue);
