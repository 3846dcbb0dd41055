// Server link: the UDP socket to the soccer server (look-up, sending,
// receiving, following the server's reply port) and the console's reader.
#include "core/link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/agent.h"

ServerLink serverlink;

namespace {

void linkfailed(const char* what, const char* detail) {
  std::snprintf(serverlink.LinkError, sizeof serverlink.LinkError, "%s: %s", what, detail);
}

// Hands out the next console line (newline included), or a piece of
// TextSize - 1 bytes of a longer one. Returns false when no whole line is there.
bool nextconsoleline(char* buffer) {
  ServerLink& s = serverlink;
  const char* nl = static_cast<const char*>(std::memchr(s.ConsoleBuf, '\n', size_t(s.ConsoleLen)));
  int n;
  if (nl)
    n = int(nl - s.ConsoleBuf) + 1;
  else if (s.ConsoleLen == TextSize - 1 || (!s.ConsoleOpen && s.ConsoleLen > 0))
    n = s.ConsoleLen;
  else
    return false;
  std::memcpy(buffer, s.ConsoleBuf, size_t(n));
  buffer[n] = '\0';
  s.ConsoleLen -= n;
  std::memmove(s.ConsoleBuf, s.ConsoleBuf + n, size_t(s.ConsoleLen));
  return true;
}

}  // namespace

void initserconnection(char* host, unsigned short port) {
  SockSer& ss = serverlink.SockSer;
  ss.socketfd = -1;

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &found);
  in_addr address{};
  if (rc == 0 && found) {
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    inet_ntop(AF_INET, &address, host, INET_ADDRSTRLEN);
    freeaddrinfo(found);
  } else if (inet_pton(AF_INET, host, &address) != 1) {
    linkfailed("cannot find the server's host", host);
    return;
  }

  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    linkfailed("cannot create a UDP socket", std::strerror(errno));
    return;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
    linkfailed("cannot bind the UDP socket", std::strerror(errno));
    close(fd);
    return;
  }
  ss.socketfd = fd;
  ss.serveraddr = sockaddr_in{};
  ss.serveraddr.sin_family = AF_INET;
  ss.serveraddr.sin_port = htons(port);
  ss.serveraddr.sin_addr = address;
}

int sendmess(const char* text) {
  ServerLink& s = serverlink;
  std::snprintf(s.awaymess, sizeof s.awaymess, "%s", text);
  size_t length = std::strlen(s.awaymess);
  ssize_t sent = sendto(s.SockSer.socketfd, s.awaymess, length, 0,
                        reinterpret_cast<const sockaddr*>(&s.SockSer.serveraddr), sizeof s.SockSer.serveraddr);
  if (sent != ssize_t(length)) {
    char why[TextSize + 64];
    std::snprintf(why, sizeof why, "cannot send \"%.60s\" to the server: %s", s.awaymess,
                  sent < 0 ? std::strerror(errno) : "sent in part");
    errorf(why);
  }
  return 0;
}

bool takeconsoleline(int consolefd, char* buffer) {
  ServerLink& s = serverlink;
  if (nextconsoleline(buffer)) return true;
  ssize_t n = read(consolefd, s.ConsoleBuf + s.ConsoleLen, size_t(TextSize - 1 - s.ConsoleLen));
  if (n > 0) s.ConsoleLen += int(n);
  // At end of file the console is no longer watched, so the server is served.
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) s.ConsoleOpen = false;
  return nextconsoleline(buffer);
}

bool takedatagram(char* buffer) {
  SockSer& ss = serverlink.SockSer;
  sockaddr_in from{};
  socklen_t fromlen = sizeof from;
  // A datagram longer than the buffer keeps what fits with the end mark.
  ssize_t n = recvfrom(ss.socketfd, buffer, TextSize - 1, 0, reinterpret_cast<sockaddr*>(&from), &fromlen);
  if (n < 0) {
    buffer[0] = '\0';
    return false;
  }
  buffer[n] = '\0';
  if (fromlen < sizeof from || from.sin_family != AF_INET || from.sin_addr.s_addr != ss.serveraddr.sin_addr.s_addr)
    return false;
  std::memcpy(serverlink.bufin, buffer, size_t(n) + 1);
  strlwr(serverlink.bufin);
  ss.serveraddr.sin_port = from.sin_port;
  return true;
}
