// Small scenes for the practice server's tests: a game with players placed
// by hand, and the objects of a visual message by name.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "game.h"
#include "physics.h"
#include "messages.h"

struct Scene {
  Game g;
  Scene() {
    game_init(g, 0, 2, 300, 1);
    g.motion_noise = false;  // the cases compute exact places
  }

  // Joins a player of `team` and puts it at `pos` facing `body` (absolute).
  int add(const char* team, Vec pos, double body, bool goalie = false) {
    const char* error = nullptr;
    const int who = game_join(g, team, goalie, &error);
    g.players[who].pos = pos;
    g.players[who].body = body;
    return who;
  }

  std::string see(int who) const {
    char buf[8192];
    const int n = build_see(g, who, 0, buf, sizeof buf);
    return std::string(buf, n);
  }

  void command(int who, CmdKind kind, double a = 0, double b = 0) {
    Command c = {kind, {a, b}};
    game_command(g, who, c);
  }

  std::vector<std::string> said() const { return {g.said, g.said + g.nsaid}; }
};

// The objects of a visual message, name -> values, e.g. "f c" -> "49.9 0".
inline std::map<std::string, std::string> objects(const std::string& see) {
  std::map<std::string, std::string> out;
  size_t at = 0;
  while ((at = see.find("((", at)) != std::string::npos) {
    const size_t name_end = see.find(')', at);
    const size_t end = see.find(')', name_end + 1);
    out[see.substr(at + 2, name_end - at - 2)] = see.substr(name_end + 2, end - name_end - 2);
    at = end;
  }
  return out;
}
