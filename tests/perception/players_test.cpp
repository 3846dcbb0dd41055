// Players by number, by team or bare, and the lines with their two angles.
#include "perception/players.h"

#include <gtest/gtest.h>

#include <string>

#include "perception/fixtures.h"

namespace {

using namespace perceptiontest;

void expectseen(const ObjectInfo& o, int turn, float distance, int direction) {
  EXPECT_EQ(o.turn, turn);
  EXPECT_FLOAT_EQ(o.distance, distance);
  EXPECT_EQ(o.direction, direction);
}

void place(ObjectInfo* players, int slot, int turn, float distance, int direction) {
  players[slot] = ObjectInfo{turn, distance, direction};
}

TEST(Handleplayer, RealHeadsOfEveryForm) {
  freshagent(2);
  world.Turn = 300;  // every slot stale
  // A numbered goalie, and unnumbered team mates; the goalie mark is not kept.
  recvmess(
      "(see 189 ((f l b) 44.3 -12) ((f g l b) 32.8 24) ((g l) 32.8 37) ((f p l b) 22.6 -15) "
      "((f p l c) 16.4 44 -0 0) ((f b l 30) 36.2 -44) ((f b l 40) 40.4 -30) ((f b l 50) 46.1 -19) "
      "((f l 0) 37.7 36) ((f l b 10) 38.1 20) ((f l b 20) 40.9 6) ((f l b 30) 45.6 -4) "
      "((p \"tovi\" 1 goalie) 24.5 39 -0 0 -149 -149) ((p \"tovi\") 36.6 36) ((p \"tovi\") 36.6 36) ((l l) 37.7 -59))");
  // The unnumbered team mates: slot 0 is the starting candidate without any
  // test, and no stale slot (all at distance 0) is nearer than the goalie just
  // stored there, so both replace it.
  expectseen(world.TeamPlayer[0], 189, 36.6f, 36);
  for (int i = 1; i < 11; i++) EXPECT_EQ(world.TeamPlayer[i].turn, 10);
  for (const ObjectInfo& o : world.OppPlayer) EXPECT_EQ(o.turn, 10);
  recvmess("(see 190 ((p \"tovi\" 1 goalie) 24.5 39 -0 0 -149 -149))");
  expectseen(world.TeamPlayer[0], 190, 24.5f, 39);

  // Opponents: numbered goalie and field player, team only; the close "(P)"
  // arrives lower-cased as a bare player.
  freshagent(2);
  world.Turn = 300;
  recvmess(
      "(see 28 ((f g r b) 27.7 4 0 0) ((g r) 27.9 -10 0 0) ((p \"opp\" 1 goalie) 24.5 -11 0 0 180 180) "
      "((p \"opp\" 3) 20.1 14 0 0 -90 -90) ((p \"opp\") 30 25) ((p) 0.5 -180) ((l r) 27.4 90))");
  expectseen(world.OppPlayer[2], 28, 20.1f, 14);
  // The team-only opponent is nearer to the goalie in slot 0 than to any stale slot.
  expectseen(world.OppPlayer[0], 28, 30, 25);
  // The bare player is as near to stale team slot 0 as to any stale opponent: the team mate wins.
  expectseen(world.TeamPlayer[0], 28, 0.5f, -180);
  expectseen(world.GoalR, 28, 27.9f, -10);
}

TEST(Handleplayer, NumberedPlayerGoesToItsSlotWhateverTheDistances) {
  freshagent(5);
  recvmess("(see 14 ((p \"tovi\" 5) 20.1 32 0 0 -165 -165) ((p \"tovi\" 4) 7 1.9) ((p \"opp\" 11) 3 4))");
  expectseen(world.TeamPlayer[4], 14, 20.1f, 32);
  expectseen(world.TeamPlayer[3], 14, 7, 1);
  expectseen(world.OppPlayer[10], 14, 3, 4);
}

TEST(Handleplayer, UnnumberedTeamMateNeverTakesTheOwnSlot) {
  freshagent(3);
  world.Turn = 50;
  for (int i = 0; i < 11; i++) place(world.TeamPlayer, i, 40, 50, 0);
  place(world.TeamPlayer, 2, 40, 10, 0);  // own slot, nearest
  place(world.TeamPlayer, 6, 40, 12, 0);
  recvmess("(see 50 ((p \"tovi\") 10 0))");
  expectseen(world.TeamPlayer[6], 50, 10, 0);
  expectseen(world.TeamPlayer[2], 40, 10, 0);
}

TEST(Handleplayer, UnnumberedFallsBackToSlotZero) {
  // Slots 1..10 fresh (or farther than slot 0): slot 0 is taken untested,
  // even when it is the agent's own or fresh itself.
  freshagent(1);
  world.Turn = 60;
  for (int i = 0; i < 11; i++) place(world.TeamPlayer, i, 60, 5, 0);
  recvmess("(see 60 ((p \"tovi\") 30 90))");
  expectseen(world.TeamPlayer[0], 60, 30, 90);

  freshagent(4);
  world.Turn = 60;
  for (int i = 0; i < 11; i++) place(world.OppPlayer, i, 20, 40, 0);
  place(world.OppPlayer, 0, 60, 3, 0);
  recvmess("(see 60 ((p \"opp\") 3 0))");
  expectseen(world.OppPlayer[0], 60, 3, 0);
}

TEST(Handleplayer, FreshRecordsSendAnUnnumberedOpponentToSlotZero) {
  freshagent(2);
  world.Turn = 15;
  recvmess("(see 15 ((p \"opp\") 24.5 -11))");
  expectseen(world.OppPlayer[0], 15, 24.5f, -11);
}

TEST(Handleplayer, BarePlayerGoesToTheOpponentOnlyWhenStrictlyNearer) {
  struct Case {
    float mate, opponent;  // distances of the stale candidates, both at direction 0
    bool toopponent;
  } cases[] = {{10, 10, false}, {10, 9.5f, true}, {9.5f, 10, false}};
  for (const Case& c : cases) {
    freshagent(2);
    world.Turn = 70;
    for (int i = 0; i < 11; i++) {
      place(world.TeamPlayer, i, 70, 0, 0);
      place(world.OppPlayer, i, 70, 0, 0);
    }
    place(world.TeamPlayer, 5, 60, c.mate, 0);
    place(world.OppPlayer, 8, 60, c.opponent, 0);
    recvmess("(see 70 ((p) 9.7 0))");
    EXPECT_EQ(world.OppPlayer[8].turn, c.toopponent ? 70 : 60) << c.mate << " " << c.opponent;
    EXPECT_EQ(world.TeamPlayer[5].turn, c.toopponent ? 60 : 70) << c.mate << " " << c.opponent;
    EXPECT_EQ(world.TeamPlayer[0].turn, 70);
  }
}

TEST(Handleplayer, BadHeadsStoreNothing) {
  const char* parts[] = {
      "((p \"opp\" 3 goalie x) 1 2)", "((p \"opp\" 12) 1 2)",          "((p \"tovi\" 0) 1 2)",
      "((p \"opp\" -3) 1 2)",         "((p \"opp\" 99999999999) 1 2)", "((p \"opp\" -99999999999) 1 2)",
      "((p \"opp\" x) 1 2)",          "((p \"tovi\" 4294967299) 1 2)",
  };
  for (const char* part : parts) {
    freshagent(2);
    const std::string before = perceived();
    recvmess(("(see 30 " + std::string(part) + ")").c_str());
    EXPECT_EQ(perceived(), before) << part;
  }
}

TEST(Handleplayer, TeamWithoutClosingQuoteEndsWithTheWord) {
  freshagent(2);
  recvmess("(see 30 ((p \"tovi 4) 1 2) ((p \"opp 6) 5 6) ((p \"tovi\"x 7) 8 9))");
  expectseen(world.TeamPlayer[3], 30, 1, 2);
  expectseen(world.OppPlayer[5], 30, 5, 6);
  expectseen(world.TeamPlayer[6], 30, 8, 9);  // the name ends at its closing quote
}

TEST(Handleline, AnglesByTheLineTable) {
  struct Case {
    const char* part;
    int side, top, attack;
  } cases[] = {
      {"((l t) 30 -30)", 0, 60, 150},  {"((l t) 30 -30)", 1, 60, -30},   {"((l t) 30 40)", 0, -50, 40},
      {"((l r) 5 10)", 1, -170, -260}, {"((l r) 5 -10)", 0, -10, 80},    {"((l l) 37.7 -59)", 0, 121, 211},
      {"((l l) 23.3 52)", 1, 52, -38}, {"((l b) 30.9 90)", 0, 180, 270}, {"((l b) 8.2 -37)", 1, -127, -217},
  };
  for (const Case& c : cases) {
    freshagent(2, c.side);
    recvmess((std::string("(see 41 ") + c.part + ")").c_str());
    EXPECT_EQ(world.TopAngle, c.top) << c.part;
    EXPECT_EQ(world.AttackAngle, c.attack) << c.part;
  }
  freshagent(2);
  recvmess("(see 41 ((l l) 23.3 52) ((l b) 8.2 -37))");
  expectseen(world.LineL, 41, 23.3f, 52);
  expectseen(world.LineB, 41, 8.2f, -37);
  EXPECT_EQ(world.TopAngle, -127);  // the later line decides
}

TEST(Handleline, UnknownHeadOnlyRecomputesTheAttackAngle) {
  freshagent(2, 1);
  world.TopAngle = 20;
  recvmess("(see 41 ((l x) 3 4) ((l  t) 3 4))");
  EXPECT_EQ(world.AttackAngle, -70);
  EXPECT_EQ(world.TopAngle, 20);
  EXPECT_EQ(world.LineT.turn, -1);
  // A direction beyond every real one is held at the limit of whole numbers.
  recvmess("(see 42 ((l l) 3 99999999999))");
  EXPECT_EQ(world.TopAngle, WholeNumberLimit);
  EXPECT_EQ(world.AttackAngle, WholeNumberLimit - 90);
  world.AgentSide = 0;
  recvmess("(see 43 ((l l) 3 -99999999999))");
  EXPECT_EQ(world.AttackAngle, -WholeNumberLimit + 180 + 90);
}

}  // namespace
