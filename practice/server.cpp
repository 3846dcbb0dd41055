// What the practice server does with the datagrams it receives and what it
// sends after each step (see server.h).
#include "server.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstring>
#include <ctime>

#include "messages.h"
#include "physics.h"
#include "protocol.h"

// Moves datagrams between the sockets and the game. server_wait polls the ports that server_ports
// lists, server_drain reads those that are ready, and server_datagram hands each text to the main
// port's, a player's or a monitor's handler according to the owner number. Outgoing traffic has
// two rhythms: after_step sends the referee's words and body senses once a step has run, while
// send_due_sees follows a due time kept for each player. A player's index in the game is also its
// index in the clients, see_ns and body_ns of Server.
constexpr int MessageMax = 8192;

// When now_ns is set here, it replaces the system time in now_ns() and real_ns(); sent, when set,
// is called after each datagram passed to the socket.
ClockTap clock_tap;

// Calendar time, the same clock as the kernel's arrival stamps, so the two can be subtracted.
long long real_ns() {
  if (clock_tap.now_ns) return *clock_tap.now_ns;
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// Ignores clock_tap, so it shows real elapsed time even when the server runs on a substituted
// clock.
long long wall_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// The clock that see_ns and the deadline of server_wait are measured on; do not mix its values
// with those of real_ns().
long long now_ns() {
  if (clock_tap.now_ns) return *clock_tap.now_ns;
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// Port 0 lets the system choose a free port. Returns -1 on failure with nothing left open;
// otherwise the caller owns the descriptor.
int open_socket(in_addr listen, int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr = listen;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Every datagram carries its text and one NUL byte.
static void send_text(int fd, const sockaddr_in& to, const char* text, int len) {
  // The extra byte is read from text itself, so text[len] must be the NUL. The call does not wait,
  // and a datagram the socket cannot take at once is dropped.
  sendto(fd, text, static_cast<size_t>(len) + 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (clock_tap.sent) clock_tap.sent(to);
}

static void send_to_player(Server& s, int who, const char* text, int len) {
  if (s.clients[who].gone) return;
  send_text(s.clients[who].fd, s.clients[who].addr, text, len);
}

// One line per datagram: control characters are shown as '?'.
static void log_datagram(Server& s, const char* team, int unum, const char* text) {
  if (!s.log || s.log_bytes >= LogCap) return;
  char clean[DatagramMax];
  printable(text, clean, sizeof clean);
  const int n = std::fprintf(s.log, "%d %s %d %s\n", s.game.cycle, team, unum, clean);
  if (n > 0) s.log_bytes += n;
  // The line that crosses the cap is still written whole. After that the test at the top returns
  // early, so this notice appears once.
  if (s.log_bytes >= LogCap) {
    std::fprintf(s.log, "%d - 0 (the log stops here: %lld MB written; later datagrams are not logged)\n", s.game.cycle,
                 LogCap >> 20);
    std::fprintf(stderr,
                 "practice-server: the command log has reached %lld MB at cycle %d: later datagrams "
                 "are not logged\n",
                 LogCap >> 20, s.game.cycle);
  }
}

static void on_main_datagram(Server& s, const char* text, const sockaddr_in& from) {
  if (monitors_greeting(s.monitors, s.main_fd, text, from)) return;
  InitRequest req;
  const char* error = parse_init(text, req);
  int who = -1;
  // A refused join must leave its reply in error, since the branch below takes its length.
  if (!error) who = game_join(s.game, req.team, req.goalie, &error);
  if (who < 0) {
    log_datagram(s, "-", 0, text);
    send_text(s.main_fd, from, error, static_cast<int>(std::strlen(error)));
    return;
  }
  Client& c = s.clients[who];
  c.addr = from;
  c.gone = false;
  const long long tick = s.step_ns / 10;
  // The first view is due one see interval after the next tenth of a step, counted from start_ns.
  // With a step of 100 ms and a join 34 ms after the start, 34 / 10 + 1 gives tick 4, so it is due
  // at 40 ms plus the interval.
  s.see_ns[who] = s.start_ns + ((now_ns() - s.start_ns) / tick + 1) * tick + see_interval_ns(s);
  // The init reply leaves through this new socket, so the client learns its own port from the
  // sender address.
  c.fd = open_socket(s.listen, 0);
  const Player& p = s.game.players[who];
  log_datagram(s, s.game.teams[p.side], p.unum, text);
  gamelog_recv(s.gamelog, s.game, who, text);
  if (c.fd < 0) c.fd = s.main_fd;  // no port left: answer from the main one
  char mode[24], reply[64];
  playmode_name(s.game, mode, sizeof mode, false);
  const int n = std::snprintf(reply, sizeof reply, "(init %c %d %s)", p.side == 0 ? 'l' : 'r', p.unum, mode);
  send_to_player(s, who, reply, n);
}

static void on_player_datagram(Server& s, int who, const char* text) {
  const Player& p = s.game.players[who];
  if (s.times)
    std::fprintf(s.times, "%d %s %d %lld\n", s.game.cycle, s.game.teams[p.side], p.unum,
                 s.body_ns[who] ? (s.arrival_ns - s.body_ns[who]) / 1000 : -1);
  log_datagram(s, s.game.teams[p.side], p.unum, text);
  gamelog_recv(s.gamelog, s.game, who, text);
  // A player that says goodbye hears nothing more; it stays where it stood.
  if (std::strcmp(text, "(bye)") == 0) {
    s.clients[who].gone = true;
    return;
  }
  // At most one answer per datagram: the first warning or error.
  const char* answer = nullptr;
  // parse_command moves this pointer on. Commands ahead of an illegal one have already been given
  // to the game; whatever follows it in the datagram is not read.
  const char* at = text;
  Command c;
  int r;
  while ((r = parse_command(&at, c)) == 1) {
    const char* warning = game_command(s.game, who, c);
    if (!answer) answer = warning;
  }
  if (r < 0) {
    ++s.game.players[who].errors;
    if (!answer) answer = "(error illegal_command_form)";
  }
  if (answer) send_to_player(s, who, answer, static_cast<int>(std::strlen(answer)));
}

// Call it after the step, when the game holds the new state. Players get the referee's words
// before their own body sense.
void after_step(Server& s) {
  Game& g = s.game;
  char msg[MessageMax];
  for (int k = 0; k < g.nsaid; ++k) {
    const int n = build_hear_referee(g.said_cycle[k], g.said[k], msg, sizeof msg);
    for (int i = 0; i < g.nplayers; ++i) send_to_player(s, i, msg, n);
  }
  for (int i = 0; i < g.nplayers; ++i) {
    send_to_player(s, i, msg, build_sense_body(g, i, msg, sizeof msg));
    s.body_ns[i] = real_ns();
  }
  gamelog_step(s.gamelog, g);
  monitors_step(s.monitors, g);
  // The cycle stands still during pauses, so several steps can see the same multiple of 100;
  // printed_cycle keeps the line from being repeated.
  if (g.cycle % 100 == 0 && g.cycle != s.printed_cycle) {
    s.printed_cycle = g.cycle;
    char mode[24];
    playmode_name(g, mode, sizeof mode);
    std::printf("cycle %d score %d-%d playmode %s\n", g.cycle, g.score[0], g.score[1], mode);
    std::fflush(stdout);
  }
}

void send_see(Server& s, int who) {
  Game& g = s.game;
  char msg[MessageMax];
  // The factor is 2^53, which turns a fraction below 1 into a whole number. Setting the lowest bit
  // keeps it from being 0, a value random_uniform does not accept as its state.
  const uint64_t dice = static_cast<uint64_t>(game_random(g) * 9007199254740992.0) | 1;
  send_to_player(s, who, msg, build_see(g, who, dice, msg, sizeof msg));
}

// Returns the earliest time at which a view is due next, or 0 when there are no players.
long long send_due_sees(Server& s, long long now) {
  const long long every = see_interval_ns(s);
  long long next = 0;
  for (int i = 0; i < s.game.nplayers; ++i) {
    long long& due = s.see_ns[i];
    if (now >= due) {
      send_see(s, i);
      due += every;
      // Up to ten intervals of delay are made up with one view per call; beyond that the missed
      // views are skipped. With an interval of 150 ms, due at 150 and now at 1700, it adds 1500 +
      // 150 and gets 1800, still a multiple of 150.
      if (now - due > 10 * every) due += (now - due) / every * every + every;  // far behind: keep the rhythm
    }
    if (next == 0 || due < next) next = due;
  }
  return next;
}

void server_datagram(Server& s, int owner, const char* text, const sockaddr_in& from) {
  if (owner < 0) {
    on_main_datagram(s, text, from);
  } else if (owner >= MonitorOwner) {
    monitors_message(s.monitors, owner - MonitorOwner, text);
  } else {
    const sockaddr_in& a = s.clients[owner].addr;
    // A player's socket is not connected and receives from any sender, so datagrams that do not
    // come from the address and port of its init are ignored.
    if (from.sin_addr.s_addr == a.sin_addr.s_addr && from.sin_port == a.sin_port) on_player_datagram(s, owner, text);
  }
}

void server_drain(Server& s, int fd, int who, DatagramSink take) {
  char buf[DatagramMax];
  // At most 64 datagrams are taken per call, so one busy port cannot hold up the others without
  // end; the rest stay queued in the socket.
  for (int k = 0; k < 64; ++k) {
    sockaddr_in from = {};
    socklen_t fl = sizeof from;
    const ssize_t n = recvfrom(fd, buf, sizeof buf - 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 0) {
      // A monitor's port is connected to the monitor: a refusal means it has gone.
      if (errno == ECONNREFUSED && who >= MonitorOwner) monitors_gone(s.monitors, who - MonitorOwner);
      return;
    }
    buf[n] = '\0';  // a NUL inside ends the text as well
    if (s.times && !clock_tap.now_ns) {
      // The kernel's arrival stamp, so the server's own wake-up is not counted.
      timespec at;
      s.arrival_ns = ioctl(fd, SIOCGSTAMPNS, &at) == 0 ? at.tv_sec * 1'000'000'000LL + at.tv_nsec : real_ns();
    }
    take(s, who, buf, from);
  }
}

// Fills two parallel arrays, which need room for PortsMax entries. A player answered from the main
// port is left out, as that socket is already entry 0.
int server_ports(const Server& s, pollfd* fds, int* owner) {
  int n = 0;
  fds[n] = {s.main_fd, POLLIN, 0}, owner[n++] = -1;
  for (int i = 0; i < s.game.nplayers; ++i)
    if (s.clients[i].fd != s.main_fd) fds[n] = {s.clients[i].fd, POLLIN, 0}, owner[n++] = i;
  for (int k = 0; k < MonitorMax; ++k)
    if (s.monitors.m[k].on) fds[n] = {s.monitors.m[k].fd, POLLIN, 0}, owner[n++] = MonitorOwner + k;
  return n;
}

// Returns after one poll, possibly well before until, so a caller that wants to wait out the time
// must call again. A time already past still polls once, without waiting.
void server_wait(Server& s, long long until) {
  pollfd fds[PortsMax];
  int owner[PortsMax];
  const int n = server_ports(s, fds, owner);
  const long long left = until - now_ns();
  timespec wait = {0, 0};
  if (left > 0) wait = {static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
  // POLLERR counts as ready too, because reading the socket is what fetches a pending refusal from
  // a monitor that has gone.
  if (ppoll(fds, n, &wait, nullptr) > 0)
    for (int k = 0; k < n; ++k)
      if (fds[k].revents & (POLLIN | POLLERR)) server_drain(s, fds[k].fd, owner[k], server_datagram);
}

// Leaves main_fd open, and skips players who share it.
void server_close_ports(Server& s) {
  for (int i = 0; i < s.game.nplayers; ++i)
    if (s.clients[i].fd >= 0 && s.clients[i].fd != s.main_fd) close(s.clients[i].fd);
  monitors_close(s.monitors);
}
