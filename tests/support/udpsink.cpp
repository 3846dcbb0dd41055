// A local UDP receiver for unit tests that send through the server link.
#include "support/udpsink.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/link.h"

namespace {

// The port is left at 0 so that bind picks a free one; getsockname then writes the real port into
// `addr`.
int boundsocket(sockaddr_in& addr) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  addr = sockaddr_in{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // Without this, the last recv of a drain would wait forever on an empty socket.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

}  // namespace

UdpSink udpsink_open() {
  UdpSink sink;
  sink.fd = boundsocket(sink.addr);
  return sink;
}

void udpsink_aimlink(const UdpSink& sink) {
  SockSer& ss = serverlink.SockSer;
  if (ss.socketfd >= 0) close(ss.socketfd);
  sockaddr_in local;
  ss.socketfd = boundsocket(local);
  ss.serveraddr = sink.addr;
}

std::vector<std::string> udpsink_drain(const UdpSink& sink) {
  // Loopback delivers a datagram before its send returns.
  std::vector<std::string> got;
  // Larger than any UDP payload over IPv4 (65507 bytes), so nothing is cut short.
  char buffer[65536];
  // An empty datagram returns 0 and is kept as an empty string; only a negative result ends the
  // loop.
  for (ssize_t n; (n = recv(sink.fd, buffer, sizeof buffer, 0)) >= 0;) got.emplace_back(buffer, size_t(n));
  return got;
}

void udpsink_close(UdpSink& sink) {
  if (sink.fd >= 0) close(sink.fd);
  // Makes a second close do nothing.
  sink.fd = -1;
}
