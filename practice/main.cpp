// practice-server: plays the soccer server's part for a practice game of the
// team on one machine (protocol 6.02 subset, official message forms).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "game.h"
#include "gamelog.h"
#include "server.h"
#include "summary.h"

namespace {

// Counted in steps, so it shrinks with --cycle-ms: at 10 ms a step the server ends after 0.2 s.
constexpr int EndSteps = 20;  // after time over, until the server ends

// The values here hold for options that are not given. A null file name means that output is off,
// and the strings point into argv.
struct Options {
  int port = 6000;
  int start_cycle = 0;
  int players = 11;
  int wait = 30;
  int cycle_ms = 100;
  const char* log = nullptr;
  const char* times = nullptr;
  const char* steps = nullptr;
  bool noise = false;
  const char* log_dir = ".";
  bool logs = true;
  bool log_compression = false;
  const char* listen = "127.0.0.1";
  const char* summary = nullptr;
};

// What the game writes to besides what the server holds itself.
struct Outputs {
  FILE* steps = nullptr;
  // Filled by realpath, which needs a buffer of PATH_MAX. The setup given to the logs and monitors
  // refers to it, so it has to live as long as the server.
  char log_dir[PATH_MAX] = "";
};

// A type that a signal handler may write and the loop in run_clock may read without tearing or
// caching.
volatile sig_atomic_t Stop = 0;

// Does nothing but set the flag, so the closing of logs and the summary run in main, outside the
// handler. A signal also interrupts ppoll, which ends the wait early.
void on_signal(int) { Stop = 1; }

const char Usage[] =
    "usage: practice-server [options]\n"
    "A stand-in for the soccer server (protocol 6.02) for practice games on one machine.\n"
    "  --port N         UDP port for init messages (default 6000); each player gets a port of its own\n"
    "  --start-cycle N  the game clock starts at N (0..5999), so a game can end in seconds\n"
    "  --players N      players (of both teams together) to wait for before the kick-off (default 11)\n"
    "  --wait S         seconds after the first player until the kick-off anyway (default 30)\n"
    "  --cycle-ms N     the length of one step in milliseconds, 10 to 100 (default 100): the body\n"
    "                   messages, the sees (every 1.5 steps), the monitor frames and the end after\n"
    "                   time over keep their proportions; rules counted in cycles stay in cycles\n"
    "  --log FILE       log every datagram received: cycle, team, uniform number, text\n"
    "                   (up to 64 MB, then one closing line: a flood cannot fill the disk)\n"
    "  --times FILE     log the arrival of every player datagram: cycle, team, uniform number,\n"
    "                   microseconds from the sending of the player's latest sense_body to the\n"
    "                   datagram's arrival at its socket (-1 before the first sense_body)\n"
    "  --noise          a random seed for the noise; without it every game draws the same noise\n"
    "                   from a fixed seed (the noise itself is always there: in movement, turns and\n"
    "                   kicks, and in what players see: distances in steps, names dropped with distance)\n"
    "  --log-dir DIR    where the game log (.rcg) and the command log (.rcl) go (default: here);\n"
    "                   written as incomplete.rcg/.rcl, renamed at the end as\n"
    "                   <YYYYMMDDhhmmss>-<left>_<goals>-vs-<right>_<goals> (or -vs-null)\n"
    "  --no-logs        write neither log\n"
    "  --log-compression  gzip the game log (.rcg.gz)\n"
    "  --listen ADDR    the interface to take datagrams on (default 127.0.0.1, this machine only;\n"
    "                   0.0.0.0 for all)\n"
    "  --steps FILE     log every step: cycle, microseconds it began after its due time\n"
    "  --summary FILE   also write the closing summary as JSON into FILE (for programs)\n"
    "Monitors greet the port with (dispinit version N), N 3 to 5, and get one frame per step.\n"
    "Half time at cycle 3000, time over at 6000; the server ends 20 steps (2 s at 100 ms) after time\n"
    "over. The first team to register plays on the left. The left kicks off the first half, the right\n"
    "the second, the side that conceded after a goal, also when that side has no players: a restart\n"
    "that nobody takes within 100 cycles becomes a drop ball. Player n of a team plays the official\n"
    "server's player type n - 1.\n"
    "Prints 'cycle C score L-R playmode M' every 100 cycles, and at the end one line per player:\n"
    "  summary TEAM UNUM SIDE [goalie] steps N move N turn N dash N kick N catch N turn_neck N errors N\n"
    "          refused_moves N extra_body N extra_body_placing N\n"
    "(steps: steps since it joined; extra_body: body commands beyond the first in one step, which\n"
    "have no effect; extra_body_placing: those before a kick-off or after a goal), then the score and\n"
    "the server's own CPU time, and the paths of the logs:\n"
    "  summary game-log PATH\n"
    "  summary command-log PATH\n";

// Accepts a whole decimal number from lo to hi, both included. On failure *out keeps its old
// value.
bool int_arg(const char* text, int lo, int hi, int* out) {
  if (!text) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // Refuses overflow, text without digits, trailing characters as in "60x", and values out of
  // range. The check is made on the long, before the cast could cut it.
  if (errno || end == text || *end || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Null when the option is the last argument. int_arg and the null tests below turn that into a
    // bad option.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    // The comma makes ++i a part of the branch: options with a value skip it, while plain switches
    // such as --noise leave i alone. When an option is repeated, the last one wins.
    if (std::strcmp(a, "--port") == 0)
      ok = int_arg(v, 1, 65535, &o.port), ++i;
    else if (std::strcmp(a, "--start-cycle") == 0)
      ok = int_arg(v, 0, FullTimeCycle - 1, &o.start_cycle), ++i;
    else if (std::strcmp(a, "--players") == 0)
      ok = int_arg(v, 0, MaxPlayers, &o.players), ++i;
    else if (std::strcmp(a, "--wait") == 0)
      ok = int_arg(v, 0, 3600, &o.wait), ++i;
    else if (std::strcmp(a, "--cycle-ms") == 0)
      ok = int_arg(v, 10, 100, &o.cycle_ms), ++i;
    else if (std::strcmp(a, "--log") == 0)
      ok = v != nullptr, o.log = v, ++i;
    else if (std::strcmp(a, "--times") == 0)
      ok = v != nullptr, o.times = v, ++i;
    else if (std::strcmp(a, "--steps") == 0)
      ok = v != nullptr, o.steps = v, ++i;
    else if (std::strcmp(a, "--noise") == 0)
      o.noise = true;
    else if (std::strcmp(a, "--log-dir") == 0)
      ok = v != nullptr, o.log_dir = v, ++i;
    else if (std::strcmp(a, "--no-logs") == 0)
      o.logs = false;
    else if (std::strcmp(a, "--log-compression") == 0)
      o.log_compression = true;
    else if (std::strcmp(a, "--listen") == 0)
      ok = v != nullptr, o.listen = v, ++i;
    else if (std::strcmp(a, "--summary") == 0)
      ok = v != nullptr, o.summary = v, ++i;
    else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      // Ends the program at once with status 0, so options after --help are not looked at.
      std::fputs(Usage, stdout);
      std::exit(0);
    } else
      ok = false;
    if (!ok) {
      std::fprintf(stderr, "practice-server: bad option %s %s\n%s", a, v ? v : "", Usage);
      return false;
    }
  }
  return true;
}

void drain(Server& s, int fd, int who) {
  char buf[DatagramMax];
  // Reads until the socket is empty, but at most 64 datagrams, so that one busy sender cannot hold
  // up the clock. What is left makes the next ppoll return at once.
  for (int k = 0; k < 64; ++k) {
    sockaddr_in from = {};
    socklen_t fl = sizeof from;
    // One byte is kept back for the NUL below, and a longer datagram is cut. MSG_DONTWAIT turns an
    // empty socket into an error return, the usual way out of this loop.
    const ssize_t n = recvfrom(fd, buf, sizeof buf - 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 0) {
      // A monitor's port is connected to the monitor: a refusal means it has gone.
      if (errno == ECONNREFUSED && who >= MonitorOwner) monitors_gone(s.monitors, who - MonitorOwner);
      return;
    }
    buf[n] = '\0';  // a NUL inside ends the text as well
    if (s.times) {
      // The kernel's arrival stamp, so the server's own wake-up is not counted.
      timespec at;
      // The stamp belongs to the datagram last read from this socket, so it must be asked for
      // before the next recvfrom. Without a stamp the current real time stands in.
      s.arrival_ns = ioctl(fd, SIOCGSTAMPNS, &at) == 0 ? at.tv_sec * 1'000'000'000LL + at.tv_nsec : real_ns();
    }
    server_datagram(s, who, buf, from);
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
  // CPU time as a share of wall time: 1.5 s in 60.0 s prints 2.5%. The test on wall avoids a
  // division by zero.
  const double cpu = server_cpu_s();
  std::printf("summary server cpu %.2f s in %.1f s (%.1f%%)\n", cpu, wall, wall > 0 ? 100 * cpu / wall : 0.0);
  std::fflush(stdout);
}

// Opens the sockets and the files the game writes to; 0, or (having said
// why) the exit status when one cannot be opened.
int open_outputs(const Options& opt, Server& s, Outputs& out) {
  // inet_pton takes only dotted numbers, so a host name is refused. This returns 2, as for a bad
  // option, while the failures further down return 1.
  if (inet_pton(AF_INET, opt.listen, &s.listen) != 1) {
    std::fprintf(stderr, "practice-server: --listen needs an IPv4 address such as 127.0.0.1 or 0.0.0.0, not %s\n",
                 opt.listen);
    return 2;
  }
  // Tells the user when other machines can reach the port. A top byte of 127 is the loopback range
  // and passes without a message.
  if (s.listen.s_addr == htonl(INADDR_ANY))
    std::fprintf(stderr,
                 "practice-server: listening on all interfaces (0.0.0.0): open to every network of this machine\n");
  else if ((ntohl(s.listen.s_addr) >> 24) != 127)
    std::fprintf(stderr, "practice-server: listening on %s: open to that interface's network\n", opt.listen);
  // Comes before the files, so that a port that cannot be bound ends the start before any "w" has
  // emptied an existing log.
  s.main_fd = open_socket(s.listen, opt.port);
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
  if (opt.steps && !(out.steps = std::fopen(opt.steps, "w"))) {
    std::fprintf(stderr, "practice-server: cannot write %s: %s\n", opt.steps, std::strerror(errno));
    return 1;
  }
  // Fails when the path does not exist, as the directory is not created. The result is absolute,
  // and so are the log paths printed at the end.
  if (opt.logs && !realpath(opt.log_dir, out.log_dir)) {
    std::fprintf(stderr, "practice-server: cannot use the log directory %s: %s\n", opt.log_dir, std::strerror(errno));
    return 1;
  }
  // Reads the game's rng, so game_init has to run before this, and it must be complete before
  // gamelog_open and monitors_init receive it.
  s.setup = {opt.port, out.log_dir, opt.logs, opt.log_compression, s.game.rng, opt.cycle_ms};
  // With --no-logs the struct stays zeroed, and the gamelog functions called later return at once.
  if (opt.logs && !gamelog_open(s.gamelog, s.setup, s.game)) return 1;
  monitors_init(s.monitors, s.listen, &s.setup);
  return 0;
}

// Steps the game every `s.step_ns` and sends the sees when due, taking in
// datagrams in between, until the end of the game or a signal.
void run_clock(Server& s, FILE* steps) {
  const long long step = s.step_ns;
  s.start_ns = now_ns();
  // The first step is due one full step after the start. A next_see of 0 means that no see is
  // scheduled yet.
  long long next_step = s.start_ns + step, next_see = 0;
  int end_step = INT_MAX;
  while (!Stop && s.game.step < end_step) {
    // Built anew each round, since players and monitors come and go while datagrams are handled.
    // The size covers the main socket, every player and every monitor.
    pollfd fds[MaxPlayers + 1 + MonitorMax];
    int owner[MaxPlayers + 1 + MonitorMax];
    int n = 0;
    fds[n] = {s.main_fd, POLLIN, 0}, owner[n++] = -1;
    // A client still on the main socket is left out, because that socket is already in the list
    // and would be drained twice.
    for (int i = 0; i < s.game.nplayers; ++i)
      if (s.clients[i].fd != s.main_fd) fds[n] = {s.clients[i].fd, POLLIN, 0}, owner[n++] = i;
    // The offset lets drain tell a monitor from a player and get the index back by subtracting it.
    for (int k = 0; k < MonitorMax; ++k)
      if (s.monitors.m[k].on) fds[n] = {s.monitors.m[k].fd, POLLIN, 0}, owner[n++] = MonitorOwner + k;
    // Sleeps until the earlier of the two due times: a step due in 40 ms and a see in 10 ms give
    // 10 ms. When that time has passed, the wait stays zero and ppoll only looks.
    const long long until = (next_see && next_see < next_step ? next_see : next_step) - now_ns();
    timespec wait = {0, 0};
    if (until > 0) wait = {static_cast<time_t>(until / 1'000'000'000), static_cast<long>(until % 1'000'000'000)};
    if (ppoll(fds, n, &wait, nullptr) > 0)
      for (int k = 0; k < n; ++k)
        if (fds[k].revents & (POLLIN | POLLERR)) drain(s, fds[k].fd, owner[k]);
    const long long now = now_ns();
    // Taken after the datagrams, so commands that arrived in time count for this step. At most one
    // step runs per round, so input is still read between steps when catching up.
    if (now >= next_step) {
      if (steps) std::fprintf(steps, "%d %lld\n", s.game.cycle, (now - next_step) / 1000);
      game_step(s.game);
      after_step(s);
      // Set once, when the game is first seen to be over: at step 6010 the loop would run until
      // step 6030.
      if (s.game.over && end_step == INT_MAX) end_step = s.game.step + EndSteps;
      // Counts on from the due time, not from now, so small delays do not add up and a late step
      // is followed by a shorter wait.
      next_step += step;
      // At 100 ms a step, a step begun 1.2 s late leaves 1.1 s of delay, more than ten steps, so
      // the backlog is dropped and the next step comes 100 ms from now.
      if (now - next_step > 10 * step) next_step = now + step;  // far behind: start afresh
    }
    // While the result is 0 this is asked again every round; otherwise it is the time of the next
    // see.
    if (next_see == 0 || now >= next_see) next_see = send_due_sees(s, now);  // a joiner is due later than the rest
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse_options(argc, argv, opt)) return 2;
  static Server s;
  // A step of 100 ms is 100,000,000 ns. The wait below is turned into steps: 30 s are 300 steps at
  // 100 ms and 3000 at 10 ms.
  s.step_ns = opt.cycle_ms * 1'000'000LL;
  // --wait stays in seconds of wall time whatever the step.
  game_init(s.game, opt.start_cycle, opt.players, opt.wait * 1000 / opt.cycle_ms,
            opt.noise ? static_cast<uint64_t>(now_ns()) : 1);
  s.printed_cycle = -1;
  static Outputs out;
  // Needs the game set up above, because the setup takes its rng and the game log its starting
  // cycle.
  if (const int status = open_outputs(opt, s, out)) return status;
  // From here on a signal ends the loop and the logs are still closed and renamed. Before this
  // point it simply kills the process.
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGHUP, on_signal);
  // If the reader of standard output goes away, a write fails instead of killing the server before
  // its logs are finished.
  std::signal(SIGPIPE, SIG_IGN);

  run_clock(s, out.steps);
  // Comes before the summaries, because they report whether the logs are whole, and the paths in
  // the struct are final only after the renaming.
  const bool logs_whole = gamelog_close(s.gamelog, s.game);
  monitors_close(s.monitors);
  const double wall = (now_ns() - s.start_ns) / 1e9;
  print_summary(s, wall);
  if (opt.summary) write_summary_json(s, wall, logs_whole, opt.summary);
  // False also with --no-logs, so no paths are printed then.
  if (logs_whole) {
    std::printf("summary game-log %s\nsummary command-log %s\n", s.gamelog.rcg_path, s.gamelog.rcl_path);
    std::fflush(stdout);
  }
  if (s.log) std::fclose(s.log);
  if (s.times) std::fclose(s.times);
  if (out.steps) std::fclose(out.steps);
  return 0;
}
