// A local UDP receiver for unit tests that send: the server link's socket is
// aimed at it, and it hands back what arrived.
#pragma once

#include <netinet/in.h>

#include <string>
#include <vector>

struct UdpSink {
  int fd = -1;
  sockaddr_in addr{};  // where it listens: 127.0.0.1 at a free port
};

// Opens a sink on 127.0.0.1 at a port the system picks.
UdpSink udpsink_open();

// Gives `serverlink.SockSer` a fresh non-blocking socket aimed at the sink
// (the previous socket of the link, if any, is closed).
void udpsink_aimlink(const UdpSink& sink);

// Every datagram waiting at the sink, oldest first.
std::vector<std::string> udpsink_drain(const UdpSink& sink);

void udpsink_close(UdpSink& sink);
