// Reading the practice server's command line.
#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "params.h"

namespace {

// One long literal, since adjacent pieces are joined, and printed with fputs, so a percent sign in
// it would need no doubling. The defaults and ranges in it are plain text: a change to an
// initialiser in Options or to a bound in NumberOptions has to be repeated here by hand. The
// 0..5999 of --start-cycle, for example, is FullTimeCycle - 1.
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
    "  --seed N         the noise from seed N (1 and up; the fixed seed is 1): another game, the same\n"
    "                   one for the same N\n"
    "  --log-dir DIR    where the game log (.rcg) and the command log (.rcl) go (default: here);\n"
    "                   written as incomplete.rcg/.rcl, renamed at the end as\n"
    "                   <YYYYMMDDhhmmss>-<left>_<goals>-vs-<right>_<goals> (or -vs-null)\n"
    "  --no-logs        write neither log\n"
    "  --log-compression  gzip the game log (.rcg.gz)\n"
    "  --listen ADDR    the interface to take datagrams on (default 127.0.0.1, this machine only;\n"
    "                   0.0.0.0 for all)\n"
    "  --steps FILE     log every step: cycle, microseconds it began after its due time\n"
    "  --summary FILE   also write the closing summary as JSON into FILE (for programs)\n"
    "  --lockstep       play on a virtual clock that the agents (TOVI_CLOCK=lockstep) wait on through\n"
    "                   the clock port, port N + 1: the clock moves on only when every agent waits, so\n"
    "                   a game runs as fast as the machine allows and the same seed gives the same\n"
    "                   game; the agents are taken in one at a time (by TOVI_CLOCK_ORDER) while the\n"
    "                   clock stands until --players are in or --wait seconds have passed\n"
    "  --stall S        under --lockstep, the seconds of wall time an awake agent may take before it\n"
    "                   is named and counted out of the waiting (default 5)\n"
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

// An option that takes a whole number, and what it counts for the line that
// refuses a bad one.
struct NumberOption {
  // Compared whole with strcmp, dashes included, so --port=7000 does not match --port.
  const char* name;
  // A pointer to member names the field without an object, so one loop can fill a different int of
  // Options for each row.
  int Options::*field;
  int lo, hi;
  // Has to read well between 'takes' and 'from', as in: --port takes a UDP port from 1 to 65535.
  const char* what;
};

// Both bounds are allowed values. Zero is accepted for --players and --wait but not for --port,
// --seed or --stall. The highest seed is the largest 32-bit int, so it still fits the int field.
const NumberOption NumberOptions[] = {
    {"--port", &Options::port, 1, 65535, "a UDP port"},
    {"--start-cycle", &Options::start_cycle, 0, FullTimeCycle - 1, "a cycle"},
    {"--players", &Options::players, 0, MaxPlayers, "a number of players"},
    {"--wait", &Options::wait, 0, 3600, "whole seconds"},
    {"--cycle-ms", &Options::cycle_ms, 10, 100, "whole milliseconds"},
    {"--seed", &Options::seed, 1, 2147483647, "a seed"},
    {"--stall", &Options::stall, 1, 3600, "whole seconds"},
};

// An option that takes a text (a path or an address).
struct TextOption {
  const char* name;
  // Receives the argument's pointer, not a copy, so the text must outlive the Options.
  const char* Options::*field;
};

const TextOption TextOptions[] = {
    {"--log", &Options::log},         {"--times", &Options::times},   {"--steps", &Options::steps},
    {"--log-dir", &Options::log_dir}, {"--listen", &Options::listen}, {"--summary", &Options::summary},
};

// Writes to *out only on success, so a refused option leaves the default or earlier value in
// place.
bool int_arg(const char* text, int lo, int hi, int* out) {
  if (!text) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good number look bad.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // Refuses a number too large for long, text without digits, trailing characters as in 10ms, and
  // values out of bounds. The bounds are checked while v is still a long, so the cast to int below
  // loses nothing.
  if (errno || end == text || *end || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

// Takes option `a` with its value `v` (nullptr: none follows); false, having
// said why in one line, for an unknown option or a bad value. `*used`: the
// value was taken.
bool take_option(Options& o, const char* a, const char* v, bool* used) {
  *used = false;
  for (const NumberOption& n : NumberOptions) {
    if (std::strcmp(a, n.name) != 0) continue;
    *used = true;
    if (int_arg(v, n.lo, n.hi, &(o.*n.field))) return true;
    // A missing value gets its own message, since passing a null pointer for %s is undefined.
    if (v)
      std::fprintf(stderr, "practice-server: %s takes %s from %d to %d, not '%s'\n", a, n.what, n.lo, n.hi, v);
    else
      std::fprintf(stderr, "practice-server: %s takes %s from %d to %d\n", a, n.what, n.lo, n.hi);
    return false;
  }
  for (const TextOption& t : TextOptions) {
    if (std::strcmp(a, t.name) != 0) continue;
    *used = true;
    // Only a missing argument is refused here; whatever follows is taken as the value, even if it
    // begins with dashes.
    if (!v) {
      std::fprintf(stderr, "practice-server: %s needs a value\n", a);
      return false;
    }
    o.*t.field = v;
    return true;
  }
  // The switches leave *used false, so the argument after them is read as an option in its own
  // right.
  if (std::strcmp(a, "--noise") == 0)
    o.noise = true;
  else if (std::strcmp(a, "--no-logs") == 0)
    o.logs = false;
  else if (std::strcmp(a, "--log-compression") == 0)
    o.log_compression = true;
  else if (std::strcmp(a, "--lockstep") == 0)
    o.lockstep = true;
  else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
    // Help that was asked for goes to stdout and ends with status 0, while refusals go to stderr;
    // arguments after it are not read.
    std::fputs(Usage, stdout);
    std::exit(0);
  } else {
    std::fprintf(stderr, "practice-server: unknown option %s (practice-server --help lists them)\n", a);
    return false;
  }
  return true;
}

}  // namespace

// Reads left to right, so a repeated option keeps its last value; after a failure `o` still holds
// what was taken before the bad one.
bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    bool used = false;
    if (!take_option(o, argv[i], i + 1 < argc ? argv[i + 1] : nullptr, &used)) return false;
    // Steps over a taken value, as true adds 1: with --port 7000 --noise, i goes from 1 to 2 here
    // and the loop moves it to 3, the index of --noise.
    i += used;
  }
  return true;
}
