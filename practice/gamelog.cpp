// Writing the game log and the command log of a practice game (see gamelog.h).
#include "gamelog.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "protocol.h"

namespace {

// Only the first failure is printed. The flag then turns later writes to both logs into no-ops and
// makes gamelog_close keep the "incomplete" names. Call it straight after the failing call, while
// errno still belongs to it.
void fail(GameLog& log, const char* what, const char* path) {
  if (!log.failed) std::fprintf(stderr, "practice-server: cannot write %s %s: %s\n", what, path, std::strerror(errno));
  log.failed = true;
}

// One line of the game log.
void rcg_line(GameLog& log, const char* text, int len) {
  if (log.failed) return;
  bool ok;
  // gamelog_open opens either gz or rcg, and whichever is set takes the line. A short write counts
  // as a failure, as does a missing newline.
  if (log.gz)
    ok = gzwrite(static_cast<gzFile>(log.gz), text, static_cast<unsigned>(len)) == len &&
         gzputc(static_cast<gzFile>(log.gz), '\n') == '\n';
  else
    ok = std::fwrite(text, 1, static_cast<size_t>(len), log.rcg) == static_cast<size_t>(len) &&
         std::fputc('\n', log.rcg) == '\n';
  if (!ok) fail(log, "the game log", log.rcg_path);
}

void rcg_printf(GameLog& log, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void rcg_printf(GameLog& log, const char* fmt, ...) {
  char line[256];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  // vsnprintf returns the length the whole text would have had, so a 300 character line must be
  // passed on as the 255 that are in the buffer.
  rcg_line(log, line, n < static_cast<int>(sizeof line) ? n : static_cast<int>(sizeof line) - 1);
}

void rcl_printf(GameLog& log, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Prints straight to the stream, so a command line has no length limit here. The stream is
// buffered, and a full disk may show only at the flush in gamelog_step or the close.
void rcl_printf(GameLog& log, const char* fmt, ...) {
  if (log.failed) return;
  va_list args;
  va_start(args, fmt);
  const int n = std::vfprintf(log.rcl, fmt, args);
  va_end(args);
  if (n < 0) fail(log, "the command log", log.rcl_path);
}

// A path in the log directory; "" when it would be too long.
void path_in(const GameLog& log, const char* name, char* out) {
  // `out` must hold PATH_MAX bytes. The returned length leaves out the closing NUL, so a result
  // equal to PATH_MAX already means the path was cut.
  if (std::snprintf(out, PATH_MAX, "%s/%s", log.dir, name) >= PATH_MAX) out[0] = '\0';
}

// "tovi_2-vs-null": the teams and their goals.
void result_text(const Game& g, char* out, int cap) {
  // The 8 bytes beyond the name hold the underscore, up to six digits of score and the NUL.
  char side[2][TeamNameMax + 8];
  for (int s = 0; s < 2; ++s)
    if (s < g.nteams)
      std::snprintf(side[s], sizeof side[s], "%s_%d", g.teams[s], g.score[s]);
    else
      std::snprintf(side[s], sizeof side[s], "null");
  std::snprintf(out, cap, "%s-vs-%s", side[0], side[1]);
}

// Renames `from` to `base` + `ext` in the log directory, never over an existing file.
bool rename_log(GameLog& log, char* from, const char* base, const char* ext) {
  char to[PATH_MAX];
  // Tries the plain name first, then "-1", "-2" and so on before the extension, so games with the
  // same start second and result get separate files.
  for (int k = 0; k < 100; ++k) {
    char name[PATH_MAX];
    if (k == 0)
      std::snprintf(name, sizeof name, "%s%s", base, ext);
    else
      std::snprintf(name, sizeof name, "%s-%d%s", base, k, ext);
    path_in(log, name, to);
    if (access(to, F_OK) != 0) break;
  }
  if (std::rename(from, to) != 0) {
    std::fprintf(stderr, "practice-server: cannot rename %s to %s: %s\n", from, to, std::strerror(errno));
    return false;
  }
  // The caller's buffer, which must be PATH_MAX long, now names the file where it really is.
  std::snprintf(from, PATH_MAX, "%s", to);
  return true;
}

}  // namespace

void gamelog_name(const Game& g, time_t when, char* out, int cap) {
  tm local;
  localtime_r(&when, &local);
  char date[32], result[2 * TeamNameMax + 32];
  std::strftime(date, sizeof date, "%Y%m%d%H%M%S", &local);
  result_text(g, result, sizeof result);
  std::snprintf(out, cap, "%s-%s", date, result);
}

// Clears `log` without closing anything, so it must not hold open files. When a file can't be
// opened, `on` stays false and the other gamelog calls do nothing.
bool gamelog_open(GameLog& log, const ServerSetup& setup, const Game& g) {
  std::memset(&log, 0, sizeof log);
  std::snprintf(log.dir, sizeof log.dir, "%s", setup.log_dir);
  log.started = std::time(nullptr);
  log.result_date = log.started;
  log.cycle = g.cycle;
  path_in(log, setup.compression ? "incomplete.rcg.gz" : "incomplete.rcg", log.rcg_path);
  path_in(log, "incomplete.rcl", log.rcl_path);
  if (setup.compression) {
    log.gz = gzopen(log.rcg_path, "wb");
    // zlib accepts a new buffer size only before the first write, so this comes ahead of the
    // header lines.
    if (log.gz) gzbuffer(static_cast<gzFile>(log.gz), 1 << 16);
  } else {
    log.rcg = std::fopen(log.rcg_path, "w");
  }
  if (!log.gz && !log.rcg) {
    std::fprintf(stderr, "practice-server: cannot write %s: %s\n", log.rcg_path, std::strerror(errno));
    return false;
  }
  log.rcl = std::fopen(log.rcl_path, "w");
  if (!log.rcl) {
    std::fprintf(stderr, "practice-server: cannot write %s: %s\n", log.rcl_path, std::strerror(errno));
    if (log.gz) gzclose(static_cast<gzFile>(log.gz));
    if (log.rcg) std::fclose(log.rcg);
    // Without a command log no game log is kept either, so the one just created is removed.
    unlink(log.rcg_path);
    return false;
  }
  // Set before the header is written: if that fails, the function returns false but gamelog_close
  // still closes both files.
  log.on = true;
  char buf[ParamMessageMax];
  rcg_line(log, "ULG6", 4);
  rcg_line(log, buf, build_server_param(setup, buf, sizeof buf));
  rcg_line(log, buf, build_player_param(setup, buf, sizeof buf));
  for (int id = 0; id < PlayerTypes; ++id) rcg_line(log, buf, build_player_type(id, buf, sizeof buf));
  return !log.failed;
}

void gamelog_recv(GameLog& log, const Game& g, int who, const char* text) {
  if (!log.on) return;
  const Player& p = g.players[who];
  char clean[4096];  // one line per datagram
  printable(text, clean, sizeof clean);
  // Stamped with the clock of the latest gamelog_step, so commands arriving between two steps
  // carry the same pair of numbers.
  rcl_printf(log, "%d,%d\tRecv %s_%d: %s\n", log.cycle, log.stopped, g.teams[p.side], p.unum, clean);
}

void gamelog_step(GameLog& log, const Game& g) {
  if (!log.on) return;
  // A word said at the commands carries the clock they came in at; one said
  // in the step before the clock moved on, the old cycle and this step's count
  // of stopped steps; the rest the clock after the step.
  const int cycle = log.cycle, stopped = log.stopped;
  // Counts steps in which the clock stood still: three steps at cycle 3000 give 1, 2, 3, and the
  // move to 3001 resets it to 0.
  if (g.cycle == log.cycle) {
    ++log.stopped;
  } else {
    log.cycle = g.cycle;
    log.stopped = 0;
  }
  for (int k = 0; k < g.nsaid; ++k) {
    const bool before_clock = g.said_cycle[k] == cycle;
    const int at = before_clock ? cycle : log.cycle;
    // Say the log stood at 100,2 and the clock now moves to 101: a word at the commands gets
    // 100,2, a later one still said in cycle 100 gets 100,3, and one said after the move 101,0.
    const int steps = !before_clock ? log.stopped : k < g.said_at_commands ? stopped : stopped + 1;
    rcl_printf(log, "%d,%d\t(referee %s)\n", at, steps, g.said[k]);
  }
  if (log.rcl && !log.failed && std::fflush(log.rcl) != 0) fail(log, "the command log", log.rcl_path);

  // Frames from the first kick-off to time over; none while the players take their places.
  if (log.shows_over || g.mode == BeforeKickOff) return;
  log.shows_begun = true;
  char mode[32];
  playmode_name(g, mode, sizeof mode, false);
  // log.mode starts empty, so the first frame is always preceded by a playmode line; after that
  // only a change writes one.
  if (std::strcmp(mode, log.mode) != 0) {
    std::snprintf(log.mode, sizeof log.mode, "%s", mode);
    rcg_printf(log, "(playmode %d %s)", g.cycle, mode);
  }
  bool teams_changed = false;
  for (int s = 0; s < 2; ++s) {
    const char* name = team_or_null(g, s);
    // Compared before the copies below overwrite the last written values. A goal changes the score
    // and so brings a new team line ahead of its frame.
    teams_changed |= std::strcmp(name, log.teams[s]) != 0 || g.score[s] != log.score[s];
    std::snprintf(log.teams[s], sizeof log.teams[s], "%s", name);
    log.score[s] = g.score[s];
  }
  if (teams_changed)
    rcg_printf(log, "(team %d %s %s %d %d)", g.cycle, log.teams[0], log.teams[1], g.score[0], g.score[1]);
  char buf[ShowMessageMax];
  rcg_line(log, buf, build_show(g, 0, buf, sizeof buf));
  // Only the plain log is flushed at each step; the compressed one is complete on disk only after
  // gzclose.
  if (log.rcg && !log.failed && std::fflush(log.rcg) != 0) fail(log, "the game log", log.rcg_path);
  // Set after the frame is written, so the first time over frame is still logged and is the last.
  if (g.mode == TimeOver) log.shows_over = true;
}

bool gamelog_close(GameLog& log, const Game& g) {
  if (!log.on) return false;
  // Cleared first, so a second close returns false and touches no closed file.
  log.on = false;
  char date[16], result[2 * TeamNameMax + 32];
  tm local;
  localtime_r(&log.result_date, &local);
  std::strftime(date, sizeof date, "%Y%m%d%H%M", &local);
  result_text(g, result, sizeof result);
  rcg_printf(log, "(msg %d 1 \"(result %s %s)\")", g.cycle, date, result);
  rcg_printf(log, "(team %d %s %s %d %d)", g.cycle, team_or_null(g, 0), team_or_null(g, 1), g.score[0], g.score[1]);
  // Closing writes out what is still buffered, so its result counts as much as that of a write.
  // The other files are closed even when one fails.
  if (log.gz && gzclose(static_cast<gzFile>(log.gz)) != Z_OK) fail(log, "the game log", log.rcg_path);
  if (log.rcg && std::fclose(log.rcg) != 0) fail(log, "the game log", log.rcg_path);
  if (std::fclose(log.rcl) != 0) fail(log, "the command log", log.rcl_path);
  log.gz = nullptr;
  log.rcg = log.rcl = nullptr;
  if (log.failed) {
    std::fprintf(stderr, "practice-server: the logs stay incomplete: %s %s\n", log.rcg_path, log.rcl_path);
    return false;
  }
  char base[PATH_MAX];
  // Joins the time the log was opened with the final score, which is why the files get their names
  // only now.
  gamelog_name(g, log.started, base, sizeof base);
  const bool rcg_ok = rename_log(log, log.rcg_path, base, std::strstr(log.rcg_path, ".rcg.gz") ? ".rcg.gz" : ".rcg");
  // Runs even when the first rename failed, so one log can get its final name without the other.
  const bool rcl_ok = rename_log(log, log.rcl_path, base, ".rcl");
  return rcg_ok && rcl_ok;
}
