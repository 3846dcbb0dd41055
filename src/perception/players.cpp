// Players and lines: a numbered player goes to its slot, an unnumbered one to
// the nearest slot not yet refreshed in this cycle; a line sets the angles.
#include "perception/players.h"

#include <cstring>

#include "perception/dispatch.h"
#include "perception/scan.h"

namespace {

// Among the slots `from`..10 of `players` not seen in this cycle and other than
// the agent's own (uniform number `own`, 0 for none), the first of the nearest
// to `s` if it is strictly nearer than `best`, which then becomes its
// distance; -1 when there is none.
int nearestslot(const ObjectInfo* players, const ObjectInfo& s, int from, int own, double& best) {
  int candidate = -1;
  for (int i = from; i < 11; i++) {
    if (players[i].turn >= world.Turn || i + 1 == own) continue;  // no distance needed
    const double d = getlength(s, players[i]);
    if (d < best) {
      candidate = i;
      best = d;
    }
  }
  return candidate;
}

char lowercase(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether a seen team name, lower-cased as every received text is, is the
// own team's name in any case.
bool sameteam(const char* seen, const char* own) {
  for (; *seen != '\0' && *seen == lowercase(*own); seen++) own++;
  return *seen == lowercase(*own);
}

}  // namespace

void handleplayer(PartBuffers& out) {
  Perception& p = perception;
  World& w = world;
  const int words = getnbrargs(out[0]);
  int number = 0;
  if (words == 4)
    scantext(out[0], "%2047s%2047s%d%2047s", p.dump, p.dump2, &number, p.dump3);
  else if (words == 3)
    scantext(out[0], "%2047s%2047s%d", p.dump, p.dump2, &number);
  else if (words == 2)
    scantext(out[0], "%2047s%2047s", p.dump, p.dump2);
  else if (words != 1)
    return;

  bool ownteam = false;
  if (words >= 2) {
    // The quoted team name, up to the closing quote or the end of the word.
    const char* name = p.dump2[0] ? p.dump2 + 1 : p.dump2;
    const size_t length = std::strcspn(name, "\"");
    std::memcpy(p.pteamname, name, length);
    p.pteamname[length] = '\0';
    ownteam = sameteam(p.pteamname, w.TeamName);
  }

  if (words >= 3) {
    if (number < 1 || number > 11) return;
    ObjectInfo& slot = (ownteam ? w.TeamPlayer : w.OppPlayer)[number - 1];
    slot.turn = w.Turn;
    scantext(out[1], "%f%d", &slot.distance, &slot.direction);
    return;
  }

  ObjectInfo s{w.Turn, 0, 0};
  scantext(out[1], "%f%d", &s.distance, &s.direction);
  ObjectInfo* team = words == 2 && !ownteam ? w.OppPlayer : w.TeamPlayer;
  const int own = team == w.TeamPlayer ? w.AgentNumber : 0;
  double best = getlength(s, team[0]);
  int candidate = nearestslot(team, s, 1, own, best);
  if (candidate < 0) candidate = 0;
  if (words == 1) {
    // An opponent wins only when strictly nearer than the best team mate.
    const int opponent = nearestslot(w.OppPlayer, s, 0, 0, best);
    if (opponent >= 0) {
      w.OppPlayer[opponent] = s;
      return;
    }
  }
  team[candidate] = s;
}

void handleline(PartBuffers& out) {
  struct LineName {
    const char* name;
    ObjectInfo World::*record;
    int negative, positive;  // TopAngle - d when d < 0 and when d >= 0
  };
  static constexpr LineName lines[] = {
      {"l l", &World::LineL, 180, 0},
      {"l t", &World::LineT, 90, -90},
      {"l r", &World::LineR, 0, -180},
      {"l b", &World::LineB, -90, 90},
  };
  World& w = world;
  for (const LineName& line : lines) {
    if (!sametext(out[0], line.name)) continue;
    ObjectInfo& record = w.*line.record;
    record.turn = w.Turn;
    scantext(out[1], "%f%d", &record.distance, &record.direction);
    const int d = record.direction;
    w.TopAngle = d + (d < 0 ? line.negative : line.positive);
  }
  w.AttackAngle = w.TopAngle + (w.AgentSide == 0 ? 90 : -90);
}
