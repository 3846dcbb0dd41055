// practice-server: plays the soccer server's part for a practice game of the
// team on one machine (protocol 6.02 subset, official message forms). Here
// the parts are wired together: options, outputs, the clock, the summary.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock.h"
#include "gamelog.h"
#include "lockstep.h"
#include "options.h"
#include "server.h"
#include "summary.h"

namespace {

// What the game writes to besides what the server holds itself.
struct Outputs {
  FILE* steps = nullptr;
  int clock_fd = -1;  // the lockstep clock's port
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

// Opens the sockets and the files the game writes to; 0, or (having said
// why) the exit status when one cannot be opened.
int open_outputs(const Options& opt, Server& s, Outputs& out) {
  if (inet_pton(AF_INET, opt.listen, &s.listen) != 1) {
    std::fprintf(stderr, "practice-server: --listen needs an IPv4 address such as 127.0.0.1 or 0.0.0.0, not %s\n",
                 opt.listen);
    return 2;
  }
  if (s.listen.s_addr == htonl(INADDR_ANY))
    std::fprintf(stderr,
                 "practice-server: listening on all interfaces (0.0.0.0): open to every network of this machine\n");
  else if ((ntohl(s.listen.s_addr) >> 24) != 127)
    std::fprintf(stderr, "practice-server: listening on %s: open to that interface's network\n", opt.listen);
  s.main_fd = open_socket(s.listen, opt.port);
  if (s.main_fd < 0) {
    std::fprintf(stderr, "practice-server: cannot bind UDP port %d: %s\n", opt.port, std::strerror(errno));
    return 1;
  }
  if (opt.lockstep && (opt.port == 65535 || (out.clock_fd = open_socket(s.listen, opt.port + 1)) < 0)) {
    std::fprintf(stderr, "practice-server: cannot bind UDP port %d for the lockstep clock: %s\n", opt.port + 1,
                 opt.port == 65535 ? "beyond the last port" : std::strerror(errno));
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
  if (opt.logs && !realpath(opt.log_dir, out.log_dir)) {
    std::fprintf(stderr, "practice-server: cannot use the log directory %s: %s\n", opt.log_dir, std::strerror(errno));
    return 1;
  }
  s.setup = {opt.port, out.log_dir, opt.logs, opt.log_compression, s.game.rng, opt.cycle_ms};
  if (opt.logs && !gamelog_open(s.gamelog, s.setup, s.game)) return 1;
  // A lockstep game's log is the same for the same seed: dated by the virtual clock inside.
  if (opt.lockstep) s.gamelog.result_date = 0;
  monitors_init(s.monitors, s.listen, &s.setup);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse_options(argc, argv, opt)) return 2;
  static Server s;
  s.step_ns = opt.cycle_ms * 1'000'000LL;
  // --wait stays in seconds of wall time whatever the step.
  game_init(s.game, opt.start_cycle, opt.players, opt.wait * 1000 / opt.cycle_ms,
            opt.noise ? static_cast<uint64_t>(now_ns()) : static_cast<uint64_t>(opt.seed));
  s.printed_cycle = -1;
  static Outputs out;
  if (const int status = open_outputs(opt, s, out)) return status;
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGHUP, on_signal);
  std::signal(SIGPIPE, SIG_IGN);

  const long long began = wall_ns();
  if (opt.lockstep)
    lockstep_run(s, out.clock_fd, LockstepSetup{opt.players, opt.wait, opt.stall}, out.steps, Stop);
  else
    clock_run(s, out.steps, Stop);
  const bool logs_whole = gamelog_close(s.gamelog, s.game);
  monitors_close(s.monitors);
  const Summary sum =
      summary_of(s.game, s.gamelog, logs_whole, (opt.lockstep ? wall_ns() - began : now_ns() - s.start_ns) / 1e9);
  summary_print(sum, stdout);
  if (opt.summary) summary_write_json(sum, opt.summary);
  summary_print_logs(sum, stdout);
  if (s.log) std::fclose(s.log);
  if (s.times) std::fclose(s.times);
  if (out.steps) std::fclose(out.steps);
  return 0;
}
