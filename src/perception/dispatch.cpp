// Message dispatch and body sense: the init reply, visual, body and auditory
// messages, each recognised by its first word.
#include "perception/dispatch.h"

#include <cstdio>

#include "core/role.h"
#include "perception/landmarks.h"
#include "perception/players.h"
#include "perception/referee.h"
#include "perception/scan.h"
#include "setplay/formation.h"

Perception perception;

namespace {

// The first word of a head into `com`; an empty head leaves `com` empty, so a
// part without a word is never taken for the kind of an earlier one.
void firstword(const char* head) {
  if (scantext(head, "%2047s", perception.com) < 1) perception.com[0] = '\0';
}

bool is(const char* word) { return sametext(perception.com, word); }

void goal(ObjectInfo& record, const char* values) {
  record.turn = world.Turn;
  scantext(values, "%f%d", &record.distance, &record.direction);
}

int initreply(const char* head) {
  World& w = world;
  char side = '\0';
  scantext(head, "%2047s%*c%c%*c%d%2047s", perception.dump, &side, &w.AgentNumber, w.Event);
  w.AgentSide = side == 'l' ? 0 : 1;
  initinfo();
  initplace();
  return 3;
}

int see(const char* text, int& cursor) {
  Perception& p = perception;
  World& w = world;
  scantext(p.out[0], "%2047s%d", p.dump, &w.Turn);
  while (text[cursor] != '\0') {
    getpart(text, cursor);
    firstword(p.out[0]);
    if (is("f")) {
      handleflag(p.out);
    } else if (is("p")) {
      handleplayer(p.out);
    } else if (is("l")) {
      handleline(p.out);
    } else if (is("b")) {
      w.Ball.turn = w.Turn;
      scantext(p.out[1], "%f%d%f%d", &w.Ball.distance, &w.Ball.direction, &w.Ball.distanceChange,
               &w.Ball.directionChange);
    } else if (is("g")) {
      if (sametext(p.out[0], "g r")) goal(w.GoalR, p.out[1]);
      if (sametext(p.out[0], "g l")) goal(w.GoalL, p.out[1]);
    }
  }
  return 1;
}

int sensebody(const char* text, int& cursor) {
  Perception& p = perception;
  World& w = world;
  scantext(p.out[0], "%2047s%d", p.dump, &w.Turn);
  if (w.Turn % 100 == 0) std::printf("Agent %d team %s still working turn %d \n", w.AgentNumber, w.TeamName, w.Turn);
  // The sub-parts are taken by position; their name words are not compared.
  getpart(text, cursor);
  scantext(p.out[0], "%2047s%2047s%2047s", p.dump, w.ViewQuality, w.ViewWidth);
  getpart(text, cursor);
  scantext(p.out[0], "%2047s%d%d", p.dump, &w.Stamina, &w.Effort);
  int* counts[] = {&w.AmountOfSpeed, &w.HeadDirection, &w.KickCount,    &w.DashCount,
                   &w.TurnCount,     &w.SayCount,      &w.TurnNeckCount};
  for (int* count : counts) {
    getpart(text, cursor);
    scantext(p.out[0], "%2047s%d", p.dump, count);
  }
  return 2;
}

int hear() {
  Perception& p = perception;
  // Only a message word that was read goes to the referee handling.
  const int read = scantext(p.out[0], "%2047s%d%2047s%2047s", p.dump, &world.Turn, p.dump2, p.dump3);
  if (read == 4 && sametext(p.dump2, "referee")) refereeevent(p.dump3);
  return 3;
}

// An error the server answers to the init message: the agent is not in the
// game. Said once on standard error, the server's bytes that are not plain
// ASCII by their codes, so that a launcher can tell a refusal from silence.
void refused(const char* text) {
  if (perception.refusalsaid) return;
  perception.refusalsaid = true;
  char shown[200];
  int n = 0;
  for (const char* c = text; *c && n < int(sizeof shown) - 5; c++) {
    const unsigned char b = static_cast<unsigned char>(*c);
    n += b >= 0x20 && b < 0x7f ? (shown[n] = char(b), 1) : std::snprintf(shown + n, 5, "\\x%02x", b);
  }
  shown[n] = '\0';
  std::fprintf(stderr, "%s: the server refused the player: %s\n", role.Name, shown);
}

}  // namespace

int recvmess(const char* text) {
  int cursor = 0;
  getpart(text, cursor);
  firstword(perception.out[0]);
  if (is("init")) return initreply(perception.out[0]);
  if (is("error") && world.AgentNumber == 0) refused(text);
  if (is("see")) return see(text, cursor);
  if (is("sense_body")) return sensebody(text, cursor);
  if (is("hear")) return hear();
  return 3;
}
