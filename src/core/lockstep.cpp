// The agent's side of the practice server's lockstep clock (see lockstep.h).
#include "core/lockstep.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/agent.h"
#include "core/role.h"

Lockstep lockstep;

namespace {

// How long the agent waits in silence before telling its wait again.
constexpr int ResendMs = 1000;

void tell(const char* text) {
  // A failed send shows as a refusal at the next read.
  if (send(lockstep.Fd, text, std::strlen(text), 0) < 0) return;
}

void tellwait(const char* kind, long long until) {
  char text[64];
  if (until < 0)
    std::snprintf(text, sizeof text, "%s %u -", kind, lockstep.Seq);
  else
    std::snprintf(text, sizeof text, "%s %u %lld", kind, lockstep.Seq, until);
  tell(text);
}

// The server's clock has gone: the agent plays on by the wall clock.
void clockgone() {
  lockstep.On = false;
  lockstep.Waiting = false;
  std::fprintf(stderr, "%s: the server's lockstep clock has gone; on the wall clock from here\n", role.Name);
}

// Reads what the server said; true once the latest wait is answered (or the
// clock has gone). A word of an earlier wait is stale: it tells the time and
// that the server took the agent for awake when the latest wait came.
bool takeanswer(bool& stale) {
  char text[64];
  for (;;) {
    const ssize_t n = recv(lockstep.Fd, text, sizeof text - 1, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == ECONNREFUSED) clockgone();
      return !lockstep.On;
    }
    text[n] = '\0';
    unsigned seq = 0;
    long long now = 0;
    if (std::sscanf(text, "now %u %lld", &seq, &now) != 2 || now < lockstep.Now) continue;
    if (seq == lockstep.Seq && lockstep.Waiting) {
      lockstep.Now = now;
      lockstep.Waiting = false;
      return true;
    }
    if (seq < lockstep.Seq) {
      lockstep.Now = now;
      stale = true;
    }
  }
}

// Blocks until the latest wait is answered or, when `console` is not -1,
// until the console can be read (false then). A wait for input that replaced
// one the server had already answered asks again to be woken at once: what
// woke the agent then may still be unread.
bool awaitanswer(const char* kind, long long until, int console) {
  for (;;) {
    pollfd fds[2] = {{lockstep.Fd, POLLIN, 0}, {console, POLLIN, 0}};
    const int n = poll(fds, console >= 0 ? 2 : 1, ResendMs);
    if (n < 0 && errno != EINTR) errorf("waiting for the server's clock failed");
    if (n == 0) tellwait(kind, until);
    bool stale = false;
    if (n > 0 && fds[0].revents && takeanswer(stale)) return true;
    if (stale && console >= 0) {
      lockstep.Seq++;
      until = lockstep.Now;
      tellwait(kind, until);
    }
    if (n > 0 && console >= 0 && fds[1].revents) return false;
  }
}

void saydone() {
  if (lockstep.Fd >= 0) tell("done");
}

}  // namespace

long clockorder() {
  const char* clock = std::getenv("TOVI_CLOCK");
  if (!clock || std::strcmp(clock, "wall") == 0) return -1;
  if (std::strcmp(clock, "lockstep") != 0) errorf("TOVI_CLOCK must be wall or lockstep");
  long key = 0;
  if (const char* order = std::getenv("TOVI_CLOCK_ORDER")) {
    char* end = nullptr;
    key = std::strtol(order, &end, 10);
    if (end == order || *end || key < 0 || key > 9999) errorf("TOVI_CLOCK_ORDER must be a whole number, 0 to 9999");
  }
  return key;
}

void initclock(const sockaddr_in& server, int gamefd) {
  const long key = clockorder();
  if (key < 0) return;
  sockaddr_in at = server;
  at.sin_port = htons(uint16_t(ntohs(server.sin_port) + 1));
  sockaddr_in game{};
  socklen_t length = sizeof game;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
      getsockname(gamefd, reinterpret_cast<sockaddr*>(&game), &length) != 0)
    errorf("cannot open the socket to the server's lockstep clock");
  lockstep.Fd = fd;
  lockstep.GameFd = gamefd;
  char hello[64];
  std::snprintf(hello, sizeof hello, "hello %ld %u", key, unsigned(ntohs(game.sin_port)));
  lockstep.On = true;
  lockstep.Seq = 0;
  lockstep.Waiting = true;
  tell(hello);
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int n = poll(&ready, 1, ResendMs);
    if (n == 0) tell(hello);
    char text[64];
    const ssize_t got = n > 0 ? recv(fd, text, sizeof text - 1, MSG_DONTWAIT) : -1;
    if (got < 0 && n > 0 && errno == ECONNREFUSED)
      errorf("TOVI_CLOCK is lockstep, but no lockstep clock answers at the server's port + 1");
    if (got <= 0) continue;
    text[got] = '\0';
    unsigned seq = 1;
    long long now = 0;
    if (std::sscanf(text, "now %u %lld", &seq, &now) == 2 && seq == 0) {
      lockstep.Now = now;
      lockstep.Waiting = false;
      break;
    }
  }
  std::atexit(saydone);
}

void locksleep(long micros) {
  const long long until = lockstep.Now + (micros > 0 ? micros : 0);
  lockstep.Seq++;
  lockstep.Waiting = true;
  tellwait("sleep", until);
  awaitanswer("sleep", until, -1);
}

int lockwait(fd_set* ready, int nfds, long micros) {
  const fd_set want = *ready;
  timeval none{0, 0};
  // Whatever is there already is taken without a wait: no virtual time passes.
  const int n = select(nfds, ready, nullptr, nullptr, &none);
  if (n != 0) return n;
  *ready = want;
  // The console is watched beside the clock; the game socket's input comes
  // with the server's word.
  int console = -1;
  for (int fd = 0; fd < nfds; fd++)
    if (fd != lockstep.GameFd && FD_ISSET(fd, &want)) console = fd;
  const long long until = micros < 0 ? -1 : lockstep.Now + micros;
  lockstep.Seq++;
  lockstep.Waiting = true;
  tellwait("wait", until);
  if (!awaitanswer("wait", until, console)) {
    FD_ZERO(ready);
    FD_SET(console, ready);
    return 1;
  }
  *ready = want;
  return select(nfds, ready, nullptr, nullptr, &none);
}
