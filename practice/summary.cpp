// The closing summary of a game, as text lines and as JSON, from one set of
// figures (see summary.h).
#include "summary.h"

#include <sys/resource.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// A JSON string; paths may hold any byte, so control characters are escaped
// and other bytes pass as they are.
void json_string(FILE* f, const char* text) {
  std::fputc('"', f);
  // Read as unsigned: where char is signed, a byte such as 0xc3 would be negative, pass the `<
  // 0x20` test and be escaped as a control character.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '"' || *p == '\\')
      std::fprintf(f, "\\%c", *p);
    else if (*p < 0x20)
      std::fprintf(f, "\\u%04x", *p);
    else
      std::fputc(*p, f);
  }
  std::fputc('"', f);
}

// A missing path becomes a bare null, which a reader can tell from a file named "null".
void json_path(FILE* f, const char* path) {
  if (path)
    json_string(f, path);
  else
    std::fputs("null", f);
}

}  // namespace

double server_cpu_s() {
  rusage use = {};
  getrusage(RUSAGE_SELF, &use);
  // User and system time are added: 1.7 s and 0.5 s make 1 + 0 + 1,200,000 / 1e6 = 2.2.
  return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Team names and log paths are kept as pointers, not copies, so the storage behind them must
// outlast the summary.
Summary summary_of(const Game& g, const GameLog& log, bool logs_whole, double wall_s) {
  Summary sum = {};
  sum.score[0] = g.score[0];
  sum.score[1] = g.score[1];
  sum.cycle = g.cycle;
  sum.cpu_s = server_cpu_s();
  sum.wall_s = wall_s;
  // Both paths hang on the same flag; `summary_print_logs` relies on this when it tests the game
  // log alone.
  sum.game_log = logs_whole ? log.rcg_path : nullptr;
  sum.command_log = logs_whole ? log.rcl_path : nullptr;
  sum.nplayers = g.nplayers;
  for (int i = 0; i < g.nplayers; ++i) {
    const Player& p = g.players[i];
    SummaryPlayer& s = sum.players[i];
    // The values are positional and must follow the field order of `SummaryPlayer`. An array
    // cannot be initialised from another array, so `count` starts empty and is copied below.
    s = {g.teams[p.side], p.unum,       p.side == 0 ? 'l' : 'r', p.goalie, p.steps, {}, p.errors,
         p.refused_moves, p.extra_body, p.extra_body_placing};
    std::memcpy(s.count, p.count, sizeof s.count);
  }
  return sum;
}

void summary_print(const Summary& sum, FILE* out) {
  for (int i = 0; i < sum.nplayers; ++i) {
    const SummaryPlayer& p = sum.players[i];
    std::fprintf(out, "summary %s %d %c%s steps %d", p.team, p.unum, p.side, p.goalie ? " goalie" : "", p.steps);
    // `CmdNames` and `count` share one index, here and in the JSON, so their orders must agree.
    for (int k = 0; k < CmdKinds; ++k) std::fprintf(out, " %s %d", CmdNames[k], p.count[k]);
    std::fprintf(out, " errors %d refused_moves %d extra_body %d extra_body_placing %d\n", p.errors, p.refused_moves,
                 p.extra_body, p.extra_body_placing);
  }
  std::fprintf(out, "summary score %d-%d cycle %d\n", sum.score[0], sum.score[1], sum.cycle);
  // 12 s of CPU in 600 s prints 2.0%; a wall time of zero prints 0.0% instead of dividing by it.
  std::fprintf(out, "summary server cpu %.2f s in %.1f s (%.1f%%)\n", sum.cpu_s, sum.wall_s,
               sum.wall_s > 0 ? 100 * sum.cpu_s / sum.wall_s : 0.0);
  std::fflush(out);
}

void summary_print_logs(const Summary& sum, FILE* out) {
  if (!sum.game_log) return;
  std::fprintf(out, "summary game-log %s\nsummary command-log %s\n", sum.game_log, sum.command_log);
  std::fflush(out);
}

// Until the rename at the end, `path` keeps whatever it held, so a reader never meets a
// half-written summary and a failed write leaves the earlier one in place.
bool summary_write_json(const Summary& sum, const char* path) {
  char tmp[PATH_MAX];
  // `snprintf` returns the length it wanted without the end mark, so a result equal to the buffer
  // size already means a cut name.
  if (std::snprintf(tmp, sizeof tmp, "%s.new", path) >= static_cast<int>(sizeof tmp)) {
    std::fprintf(stderr, "practice-server: the summary's path is too long: %s\n", path);
    return false;
  }
  FILE* f = std::fopen(tmp, "w");
  if (!f) {
    std::fprintf(stderr, "practice-server: cannot write %s: %s\n", tmp, std::strerror(errno));
    return false;
  }
  std::fprintf(f, "{\"version\": 1, \"score\": [%d, %d], \"cycle\": %d, \"cpu_s\": %.2f, \"wall_s\": %.1f,\n",
               sum.score[0], sum.score[1], sum.cycle, sum.cpu_s, sum.wall_s);
  std::fputs(" \"game_log\": ", f);
  json_path(f, sum.game_log);
  std::fputs(", \"command_log\": ", f);
  json_path(f, sum.command_log);
  std::fputs(",\n \"players\": [", f);
  for (int i = 0; i < sum.nplayers; ++i) {
    const SummaryPlayer& p = sum.players[i];
    // The comma goes before each player but the first, as JSON allows none after the last; with no
    // players the list is [].
    std::fputs(i ? ",\n  {\"team\": " : "\n  {\"team\": ", f);
    json_string(f, p.team);
    std::fprintf(f, ", \"unum\": %d, \"side\": \"%c\", \"goalie\": %s, \"steps\": %d", p.unum, p.side,
                 p.goalie ? "true" : "false", p.steps);
    for (int k = 0; k < CmdKinds; ++k) std::fprintf(f, ", \"%s\": %d", CmdNames[k], p.count[k]);
    std::fprintf(f, ", \"errors\": %d, \"refused_moves\": %d, \"extra_body\": %d, \"extra_body_placing\": %d}",
                 p.errors, p.refused_moves, p.extra_body, p.extra_body_placing);
  }
  std::fputs("]}\n", f);
  // Checked before `fclose`, after which the stream may not be touched; `ferror` also reports
  // writes that failed earlier.
  const bool written = std::fflush(f) == 0 && !std::ferror(f);
  // `fclose` comes first so that it runs even after a failed write; the rename is reached only
  // when everything before it succeeded.
  if (std::fclose(f) != 0 || !written || std::rename(tmp, path) != 0) {
    std::fprintf(stderr, "practice-server: cannot write %s: %s\n", path, std::strerror(errno));
    std::remove(tmp);
    return false;
  }
  return true;
}
