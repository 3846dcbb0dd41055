// Reading game records in the tests: the lines of a log (plain or gzip), the
// shape of a line with its numbers blanked out, and the slots of a frame.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

inline std::string log_fixture(const char* name) {
  std::string dir = __FILE__;
  dir.resize(dir.rfind('/'));
  return dir + "/../fixtures/server-logs/" + name;
}

// Every line of a file, plain or gzip-compressed, without the line ends; a
// last line without its line end is marked by a final "\n".
inline std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return lines;
  std::string text;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, n);
  gzclose(f);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "\n");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The line with every number (and state in hexadecimal) as '#' and the team
// names as 'T', so that lines of other games compare by their form.
inline std::string shape(const std::string& line, const std::vector<std::string>& teams = {"tovi", "null"}) {
  static const std::regex number("0x[0-9a-f]+|-?[0-9]+(\\.[0-9]+)?(e[-+]?[0-9]+)?");
  std::string s = std::regex_replace(line, number, "#");
  for (const std::string& t : teams) s = std::regex_replace(s, std::regex("\\b" + t + "\\b"), "T");
  return s;
}

// The parts of a frame: what comes before the ball, the ball, then each player slot.
inline std::vector<std::string> frame_parts(const std::string& show) {
  std::vector<std::string> parts;
  size_t at = show.find(" ((b)");
  if (at == std::string::npos) return parts;
  parts.push_back(show.substr(0, at));
  while (at < show.size()) {
    const size_t next = show.find(" ((", at + 1);
    parts.push_back(show.substr(at + 1, (next == std::string::npos ? show.size() - 1 : next) - at - 1));
    if (next == std::string::npos) break;
    at = next;
  }
  return parts;
}

struct Slot {
  char side;
  int unum, type;
  unsigned state;
  double x, y, vx, vy, body, neck;
  double stamina, effort, recovery, capacity;
  int count[12];  // kick dash turn catch move turn_neck change_view say tackle pointto attentionto change_focus
};

inline bool parse_slot(const std::string& text, Slot& s) {
  int used = 0;
  const int n =
      std::sscanf(text.c_str(),
                  "((%c %d) %d %x %lf %lf %lf %lf %lf %lf (v h 90) (fp 0 0) (s %lf %lf %lf %lf) (c %d %d %d %d %d %d "
                  "%d %d %d %d %d %d))%n",
                  &s.side, &s.unum, &s.type, &s.state, &s.x, &s.y, &s.vx, &s.vy, &s.body, &s.neck, &s.stamina,
                  &s.effort, &s.recovery, &s.capacity, &s.count[0], &s.count[1], &s.count[2], &s.count[3], &s.count[4],
                  &s.count[5], &s.count[6], &s.count[7], &s.count[8], &s.count[9], &s.count[10], &s.count[11], &used);
  return n == 26 && used == static_cast<int>(text.size());
}
