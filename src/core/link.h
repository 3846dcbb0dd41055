// Server link: one non-blocking UDP socket to the soccer server, and the
// console's reader.
#pragma once

#include <netinet/in.h>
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

// Sends one text as one datagram; returns 0 when it went out whole.
int sendmess(const char* text);

// Reads one datagram into `buffer` (cut to what fits with the end mark). One
// from the server's host is copied lower-cased into `bufin`, its source port
// followed, and true returned; anything else leaves `bufin` alone.
bool takedatagram(char* buffer);

// Puts the next console line into `buffer` (newline included, or a piece of
// TextSize - 1 bytes of a longer one), reading the console once when no whole
// line is waiting. Returns false when no line is there yet.
bool takeconsoleline(int consolefd, char* buffer);
