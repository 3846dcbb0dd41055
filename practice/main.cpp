// practice-server: plays the soccer server's part for a practice game of the
// team on one machine (protocol 6.02 subset, official message forms).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "game.h"
#include "messages.h"
#include "protocol.h"

namespace {

constexpr long StepNs = 100'000'000;
constexpr long SeeNs = 150'000'000;
constexpr int EndSteps = 20;  // after time over, until the server ends
constexpr int DatagramMax = 4096;
constexpr int MessageMax = 8192;

struct Options {
  int port = 6000;
  int start_cycle = 0;
  int players = 11;
  int wait = 30;
  const char* log = nullptr;
  const char* times = nullptr;
  bool noise = false;
};

struct Client {
  int fd;
  sockaddr_in addr;
};

struct Server {
  Game game;
  int main_fd;
  Client clients[MaxPlayers];
  FILE* log;
  FILE* times;
  long long body_ns[MaxPlayers];  // when each player's latest sense_body was sent (real time); 0 none yet
  long long arrival_ns;           // when the datagram being handled reached its socket (real time)
  int printed_cycle;
};

volatile sig_atomic_t Stop = 0;

void on_signal(int) { Stop = 1; }

const char Usage[] =
    "usage: practice-server [options]\n"
    "A stand-in for the soccer server (protocol 6.02) for practice games on one machine.\n"
    "  --port N         UDP port for init messages (default 6000); each player gets a port of its own\n"
    "  --start-cycle N  the game clock starts at N (0..5999), so a game can end in seconds\n"
    "  --players N      players (of both teams together) to wait for before the kick-off (default 11)\n"
    "  --wait S         seconds after the first player until the kick-off anyway (default 30)\n"
    "  --log FILE       log every datagram received: cycle, team, uniform number, text\n"
    "  --times FILE     log the arrival of every player datagram: cycle, team, uniform number,\n"
    "                   microseconds from the sending of the player's latest sense_body to the\n"
    "                   datagram's arrival at its socket (-1 before the first sense_body)\n"
    "  --noise          noise in what players see (names dropped with distance, distances in steps)\n"
    "                   and a random seed; the noise of movement, turns and kicks is always there,\n"
    "                   from a fixed seed without --noise\n"
    "Half time at cycle 3000, time over at 6000; the server ends 2 s after time over. The first team\n"
    "to register plays on the left. The left kicks off the first half, the right the second, the side\n"
    "that conceded after a goal, also when that side has no players: a restart that nobody takes within\n"
    "100 cycles becomes a drop ball. Player n of a team plays the official server's player type n - 1.\n"
    "Prints 'cycle C score L-R playmode M' every 100 cycles, and at the end one line per player:\n"
    "  summary TEAM UNUM SIDE [goalie] steps N move N turn N dash N kick N catch N turn_neck N errors N\n"
    "          refused_moves N extra_body N extra_body_placing N\n"
    "(steps: 100 ms steps since it joined; extra_body: body commands beyond the first in one step, which\n"
    "have no effect; extra_body_placing: those before a kick-off or after a goal), then the score and\n"
    "the server's own CPU time.\n";

bool int_arg(const char* text, int lo, int hi, int* out) {
  if (!text) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (std::strcmp(a, "--port") == 0) ok = int_arg(v, 1, 65535, &o.port), ++i;
    else if (std::strcmp(a, "--start-cycle") == 0) ok = int_arg(v, 0, FullTimeCycle - 1, &o.start_cycle), ++i;
    else if (std::strcmp(a, "--players") == 0) ok = int_arg(v, 0, MaxPlayers, &o.players), ++i;
    else if (std::strcmp(a, "--wait") == 0) ok = int_arg(v, 0, 3600, &o.wait), ++i;
    else if (std::strcmp(a, "--log") == 0) ok = v != nullptr, o.log = v, ++i;
    else if (std::strcmp(a, "--times") == 0) ok = v != nullptr, o.times = v, ++i;
    else if (std::strcmp(a, "--noise") == 0) o.noise = true;
    else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      std::fputs(Usage, stdout);
      std::exit(0);
    } else ok = false;
    if (!ok) {
      std::fprintf(stderr, "practice-server: bad option %s %s\n%s", a, v ? v : "", Usage);
      return false;
    }
  }
  return true;
}

long long now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

long long real_ns() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

int open_socket(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Every datagram carries its text and one NUL byte.
void send_text(int fd, const sockaddr_in& to, const char* text, int len) {
  sendto(fd, text, static_cast<size_t>(len) + 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void send_to_player(Server& s, int who, const char* text, int len) {
  send_text(s.clients[who].fd, s.clients[who].addr, text, len);
}

// One line per datagram: control characters are shown as '?'.
void log_datagram(Server& s, const char* team, int unum, const char* text) {
  if (!s.log) return;
  char clean[DatagramMax];
  int n = 0;
  for (; text[n] && n < DatagramMax - 1; ++n) clean[n] = static_cast<unsigned char>(text[n]) < 32 ? '?' : text[n];
  clean[n] = '\0';
  std::fprintf(s.log, "%d %s %d %s\n", s.game.cycle, team, unum, clean);
}

void on_main_datagram(Server& s, const char* text, const sockaddr_in& from) {
  InitRequest req;
  const char* error = parse_init(text, req);
  int who = -1;
  if (!error) who = game_join(s.game, req.team, req.goalie, &error);
  if (who < 0) {
    log_datagram(s, "-", 0, text);
    send_text(s.main_fd, from, error, static_cast<int>(std::strlen(error)));
    return;
  }
  Client& c = s.clients[who];
  c.addr = from;
  c.fd = open_socket(0);
  const Player& p = s.game.players[who];
  log_datagram(s, s.game.teams[p.side], p.unum, text);
  if (c.fd < 0) c.fd = s.main_fd;  // no port left: answer from the main one
  char mode[24], reply[64];
  playmode_name(s.game, mode, sizeof mode, false);
  const int n = std::snprintf(reply, sizeof reply, "(init %c %d %s)", p.side == 0 ? 'l' : 'r', p.unum, mode);
  send_to_player(s, who, reply, n);
}

void on_player_datagram(Server& s, int who, const char* text) {
  const Player& p = s.game.players[who];
  if (s.times)
    std::fprintf(s.times, "%d %s %d %lld\n", s.game.cycle, s.game.teams[p.side], p.unum,
                 s.body_ns[who] ? (s.arrival_ns - s.body_ns[who]) / 1000 : -1);
  log_datagram(s, s.game.teams[p.side], p.unum, text);
  const char* at = text;
  Command c;
  int r;
  while ((r = parse_command(&at, c)) == 1) {
    const char* warning = game_command(s.game, who, c);
    if (warning) send_to_player(s, who, warning, static_cast<int>(std::strlen(warning)));
  }
  if (r < 0) {
    ++s.game.players[who].errors;
    static const char Form[] = "(error illegal_command_form)";
    send_to_player(s, who, Form, sizeof Form - 1);
  }
}

void drain(Server& s, int fd, int who) {
  char buf[DatagramMax];
  for (int k = 0; k < 64; ++k) {
    sockaddr_in from = {};
    socklen_t fl = sizeof from;
    const ssize_t n = recvfrom(fd, buf, sizeof buf - 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 0) return;
    buf[n] = '\0';  // a NUL inside ends the text as well
    if (s.times) {
      // The kernel's arrival stamp, so the server's own wake-up is not counted.
      timespec at;
      s.arrival_ns = ioctl(fd, SIOCGSTAMPNS, &at) == 0 ? at.tv_sec * 1'000'000'000LL + at.tv_nsec : real_ns();
    }
    if (who < 0)
      on_main_datagram(s, buf, from);
    else
      on_player_datagram(s, who, buf);
  }
}

void after_step(Server& s) {
  Game& g = s.game;
  char msg[MessageMax];
  for (int k = 0; k < g.nsaid; ++k) {
    const int n = build_hear_referee(g, g.said[k], msg, sizeof msg);
    for (int i = 0; i < g.nplayers; ++i) send_to_player(s, i, msg, n);
  }
  for (int i = 0; i < g.nplayers; ++i) {
    send_to_player(s, i, msg, build_sense_body(g, i, msg, sizeof msg));
    s.body_ns[i] = real_ns();
  }
  if (g.cycle % 100 == 0 && g.cycle != s.printed_cycle) {
    s.printed_cycle = g.cycle;
    char mode[24];
    playmode_name(g, mode, sizeof mode);
    std::printf("cycle %d score %d-%d playmode %s\n", g.cycle, g.score[0], g.score[1], mode);
    std::fflush(stdout);
  }
}

void send_sees(Server& s) {
  Game& g = s.game;
  char msg[MessageMax];
  for (int i = 0; i < g.nplayers; ++i) {
    const uint64_t dice = g.noise ? (static_cast<uint64_t>(game_random(g) * 9007199254740992.0) | 1) : 0;
    send_to_player(s, i, msg, build_see(g, i, dice, msg, sizeof msg));
  }
}

void print_summary(const Server& s, double wall) {
  const Game& g = s.game;
  for (int i = 0; i < g.nplayers; ++i) {
    const Player& p = g.players[i];
    std::printf("summary %s %d %c%s steps %d", g.teams[p.side], p.unum, p.side == 0 ? 'l' : 'r',
                p.goalie ? " goalie" : "", p.steps);
    for (int k = 0; k < CmdKinds; ++k) std::printf(" %s %d", CmdNames[k], p.count[k]);
    std::printf(" errors %d refused_moves %d extra_body %d extra_body_placing %d\n", p.errors, p.refused_moves,
                p.extra_body, p.extra_body_placing);
  }
  std::printf("summary score %d-%d cycle %d\n", g.score[0], g.score[1], g.cycle);
  rusage use = {};
  getrusage(RUSAGE_SELF, &use);
  const double cpu = use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  std::printf("summary server cpu %.2f s in %.1f s (%.1f%%)\n", cpu, wall, wall > 0 ? 100 * cpu / wall : 0.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse_options(argc, argv, opt)) return 2;
  static Server s;
  game_init(s.game, opt.start_cycle, opt.players, opt.wait * 10, opt.noise,
            opt.noise ? static_cast<uint64_t>(now_ns()) : 1);
  s.printed_cycle = -1;
  s.main_fd = open_socket(opt.port);
  if (s.main_fd < 0) {
    std::fprintf(stderr, "practice-server: cannot bind UDP port %d: %s\n", opt.port, std::strerror(errno));
    return 1;
  }
  if (opt.log && !(s.log = std::fopen(opt.log, "w"))) {
    std::fprintf(stderr, "practice-server: cannot write %s: %s\n", opt.log, std::strerror(errno));
    return 1;
  }
  if (opt.times && !(s.times = std::fopen(opt.times, "w"))) {
    std::fprintf(stderr, "practice-server: cannot write %s: %s\n", opt.times, std::strerror(errno));
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGPIPE, SIG_IGN);

  const long long start = now_ns();
  long long next_step = start + StepNs, next_see = start + SeeNs;
  int end_step = INT_MAX;
  while (!Stop && s.game.step < end_step) {
    pollfd fds[MaxPlayers + 1];
    int owner[MaxPlayers + 1];
    int n = 0;
    fds[n] = {s.main_fd, POLLIN, 0}, owner[n++] = -1;
    for (int i = 0; i < s.game.nplayers; ++i)
      if (s.clients[i].fd != s.main_fd) fds[n] = {s.clients[i].fd, POLLIN, 0}, owner[n++] = i;
    const long long until = (next_step < next_see ? next_step : next_see) - now_ns();
    timespec wait = {0, 0};
    if (until > 0) wait = {static_cast<time_t>(until / 1'000'000'000), static_cast<long>(until % 1'000'000'000)};
    if (ppoll(fds, n, &wait, nullptr) > 0)
      for (int k = 0; k < n; ++k)
        if (fds[k].revents & POLLIN) drain(s, fds[k].fd, owner[k]);
    const long long now = now_ns();
    if (now >= next_step) {
      game_step(s.game);
      after_step(s);
      if (s.game.over && end_step == INT_MAX) end_step = s.game.step + EndSteps;
      next_step += StepNs;
      if (now - next_step > 10 * StepNs) next_step = now + StepNs;  // far behind: start afresh
    }
    if (now >= next_see) {
      send_sees(s);
      next_see += SeeNs;
      if (now - next_see > 10 * SeeNs) next_see = now + SeeNs;
    }
  }
  print_summary(s, (now_ns() - start) / 1e9);
  if (s.log) std::fclose(s.log);
  if (s.times) std::fclose(s.times);
  return 0;
}
