// The closing summary of a game as JSON: score, cycle, CPU, the logs and each
// player's command counts.
#include "summary.h"

#include <sys/resource.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// A JSON string; paths may hold any byte, so control characters are escaped
// and other bytes pass as they are.
void json_string(FILE* f, const char* text) {
  std::fputc('"', f);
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

}  // namespace

double server_cpu_s() {
  rusage use = {};
  getrusage(RUSAGE_SELF, &use);
  // User and system time are added together: 1 s and 300000 us plus 2 s and 400000 us give 3.7.
  return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

bool write_summary_json(const Server& s, double wall_s, bool logs_whole, const char* path) {
  char tmp[PATH_MAX];
  // snprintf returns the length it needed, so a result equal to the size already means a cut name.
  // The four characters of ".new" count towards it.
  if (std::snprintf(tmp, sizeof tmp, "%s.new", path) >= static_cast<int>(sizeof tmp)) {
    std::fprintf(stderr, "practice-server: the summary's path is too long: %s\n", path);
    return false;
  }
  FILE* f = std::fopen(tmp, "w");
  if (!f) {
    std::fprintf(stderr, "practice-server: cannot write %s: %s\n", tmp, std::strerror(errno));
    return false;
  }
  const Game& g = s.game;
  std::fprintf(f, "{\"version\": 1, \"score\": [%d, %d], \"cycle\": %d, \"cpu_s\": %.2f, \"wall_s\": %.1f,\n",
               g.score[0], g.score[1], g.cycle, server_cpu_s(), wall_s);
  std::fputs(" \"game_log\": ", f);
  if (logs_whole)
    json_string(f, s.gamelog.rcg_path);
  else
    std::fputs("null", f);
  std::fputs(", \"command_log\": ", f);
  if (logs_whole)
    json_string(f, s.gamelog.rcl_path);
  else
    std::fputs("null", f);
  std::fputs(",\n \"players\": [", f);
  for (int i = 0; i < g.nplayers; ++i) {
    const Player& p = g.players[i];
    // The comma goes before every player but the first, so a game without players still gives a
    // valid empty array.
    std::fputs(i ? ",\n  {\"team\": " : "\n  {\"team\": ", f);
    json_string(f, g.teams[p.side]);
    std::fprintf(f, ", \"unum\": %d, \"side\": \"%c\", \"goalie\": %s, \"steps\": %d", p.unum, p.side == 0 ? 'l' : 'r',
                 p.goalie ? "true" : "false", p.steps);
    // The command names become keys without escaping, so they must not contain quotes or
    // backslashes.
    for (int k = 0; k < CmdKinds; ++k) std::fprintf(f, ", \"%s\": %d", CmdNames[k], p.count[k]);
    std::fprintf(f, ", \"errors\": %d, \"refused_moves\": %d, \"extra_body\": %d, \"extra_body_placing\": %d}",
                 p.errors, p.refused_moves, p.extra_body, p.extra_body_placing);
  }
  std::fputs("]}\n", f);
  // Flushing first brings out write errors while the stream can still be asked about them.
  const bool written = std::fflush(f) == 0 && !std::ferror(f);
  // fclose comes first so that the file is closed in every case; the rename is reached only when
  // all went well, so a failure leaves an earlier summary at `path` as it was.
  if (std::fclose(f) != 0 || !written || std::rename(tmp, path) != 0) {
    std::fprintf(stderr, "practice-server: cannot write %s: %s\n", path, std::strerror(errno));
    std::remove(tmp);
    return false;
  }
  return true;
}
