// The practice server's view against visual messages recorded from the
// official server: for each recorded message the observer's place and view
// direction are fitted from the flags it names, and the message built for
// that place must show the same flags, goals and lines with the same values
// (within the official server's quantisation).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scene.h"

namespace {

struct Part {
  std::string name;
  std::vector<double> values;
};

std::vector<Part> parts(const std::string& see) {
  std::vector<Part> out;
  size_t at = 0;
  while ((at = see.find("((", at)) != std::string::npos) {
    const size_t name_end = see.find(')', at);
    const size_t end = see.find(')', name_end + 1);
    Part p{see.substr(at + 2, name_end - at - 2), {}};
    std::istringstream values(see.substr(name_end + 1, end - name_end - 1));
    for (double v; values >> v;) p.values.push_back(v);
    out.push_back(p);
    at = end;
  }
  return out;
}

const Landmark* landmark(const std::string& name) {
  for (const Landmark& m : Landmarks)
    if (name == m.name) return &m;
  return nullptr;
}

struct Fit {
  Vec pos;
  double view;
  double error;  // mean distance of the flags from where the fit puts them
};

Fit fit(const std::vector<Part>& seen) {
  struct Sighting {
    Vec flag;
    double dist, dir;
  };
  std::vector<Sighting> sightings;
  for (const Part& p : seen)
    if (const Landmark* m = landmark(p.name); m && p.values.size() >= 2)
      sightings.push_back({m->pos, p.values[0], p.values[1]});
  auto place = [&](double view, Vec* pos) {
    Vec sum = {0, 0};
    for (const Sighting& s : sightings) {
      const Vec r = polar(s.dist, view + s.dir);
      sum.x += s.flag.x - r.x, sum.y += s.flag.y - r.y;
    }
    *pos = {sum.x / sightings.size(), sum.y / sightings.size()};
    double err = 0;
    for (const Sighting& s : sightings) {
      const Vec r = polar(s.dist, view + s.dir);
      err += std::hypot(pos->x + r.x - s.flag.x, pos->y + r.y - s.flag.y);
    }
    return err / sightings.size();
  };
  Fit best = {{0, 0}, 0, 1e9};
  for (double step : {1.0, 0.05}) {
    const double from = step == 1.0 ? -180 : best.view - 1, to = step == 1.0 ? 180 : best.view + 1;
    for (double v = from; v < to; v += step) {
      Vec pos;
      const double err = place(v, &pos);
      if (err < best.error) best = {pos, v, err};
    }
  }
  return best;
}

int named_flags(const std::vector<Part>& seen) {
  int n = 0;
  for (const Part& p : seen) n += landmark(p.name) != nullptr;
  return n;
}

std::string fixture(const char* name) {
  std::string dir = __FILE__;
  dir.resize(dir.rfind('/'));
  return dir + "/../fixtures/server-6.02/" + name;
}

// Compares one recorded message; returns a description of the first
// difference, or an empty text.
std::string compare(const std::string& recorded, int* compared) {
  const std::vector<Part> theirs = parts(recorded);
  if (named_flags(theirs) < 4) return "";
  const Fit f = fit(theirs);
  if (f.error > 0.6) return "";  // too few or too noisy flags to place the observer
  Scene s;
  const int me = s.add("tovi", f.pos, f.view);
  s.g.ball = {1000, 1000};
  const std::vector<Part> mine = parts(s.see(me));
  ++*compared;

  auto near_edge = [&](const std::string& name) {
    const Landmark* m = landmark(name);
    const double d = distance(f.pos, m->pos);
    const double dir = std::fabs(normangle(direction({m->pos.x - f.pos.x, m->pos.y - f.pos.y}) - f.view));
    return std::fabs(dir - ViewHalfAngle) < 2 + 0.5 / d * Deg || std::fabs(d - CloseDistance) < 0.3;
  };
  auto find = [](const std::vector<Part>& in, const std::string& name) -> const Part* {
    for (const Part& p : in)
      if (p.name == name) return &p;
    return nullptr;
  };
  int close_theirs = 0, close_mine = 0;
  bool close_edge = false;
  for (const Landmark& m : Landmarks) {
    const Part* a = find(theirs, m.name);
    const Part* b = find(mine, m.name);
    if (!a && !b) continue;
    if (!a || !b) {
      if (near_edge(m.name)) continue;
      return std::string(m.name) + (a ? " missing" : " extra");
    }
    const double d = a->values[0];
    // The fit places the observer within some decimetres: near flags show it in the direction.
    if (std::fabs(a->values[0] - b->values[0]) > 0.02 * d + 0.3 ||
        std::fabs(a->values[1] - b->values[1]) > 2 + 0.4 / d * Deg)
      return std::string(m.name) + " values differ: " + std::to_string(a->values[0]) + " " +
             std::to_string(a->values[1]) + " here " + std::to_string(b->values[0]) + " " +
             std::to_string(b->values[1]);
  }
  for (const Landmark& m : Landmarks) close_edge |= near_edge(m.name);
  for (const Part& p : theirs) close_theirs += p.name == "F" || p.name == "G";
  for (const Part& p : mine) close_mine += p.name == "F" || p.name == "G";
  if (close_theirs != close_mine && !close_edge) return "close flags differ";

  std::vector<const Part*> lines_theirs, lines_mine;
  for (const Part& p : theirs)
    if (p.name[0] == 'l') lines_theirs.push_back(&p);
  for (const Part& p : mine)
    if (p.name[0] == 'l') lines_mine.push_back(&p);
  // Right at the edge of the field the fit cannot tell inside from outside.
  const bool on_edge =
      std::fabs(std::fabs(f.pos.x) - PitchHalfLength) < 0.5 || std::fabs(std::fabs(f.pos.y) - PitchHalfWidth) < 0.5;
  if (on_edge) return "";
  if (lines_theirs.size() != lines_mine.size()) return "line count differs";
  for (size_t i = 0; i < lines_mine.size(); ++i) {
    const Part& a = *lines_theirs[i];
    const Part& b = *lines_mine[i];
    if (a.name != b.name) return "line " + a.name + " seen as " + b.name;
    // Seen at a flat angle a line's distance grows quickly with any error of
    // the fitted place and view (and with the rounding of the angle).
    const double flat = std::fmax(std::sin(std::fabs(a.values[1]) / Deg), 0.05);
    const double slack = 0.03 * a.values[0] + 0.5 / flat + a.values[0] * std::sqrt(1 - flat * flat) / flat / Deg;
    if (std::fabs(a.values[0] - b.values[0]) > slack || std::fabs(std::remainder(a.values[1] - b.values[1], 180)) > 2)
      return "line " + a.name + " values differ: " + std::to_string(a.values[0]) + " " + std::to_string(a.values[1]) +
             " here " + std::to_string(b.values[0]) + " " + std::to_string(b.values[1]);
  }
  return "";
}

}  // namespace

TEST(Fixture, RecordedViewsOfTheOfficialServer) {
  for (const char* file :
       {"see-before-kick-off.txt", "see-play.txt", "stream-left-player.txt", "stream-right-goalie.txt"}) {
    std::ifstream in(fixture(file));
    ASSERT_TRUE(in) << fixture(file);
    int compared = 0, line_no = 0;
    for (std::string line; std::getline(in, line);) {
      ++line_no;
      if (line.rfind("(see ", 0) != 0) continue;
      const std::string diff = compare(line, &compared);
      EXPECT_EQ(diff, "") << file << ":" << line_no << ": " << line.substr(0, 400);
    }
    EXPECT_GT(compared, 10) << file;
  }
}
