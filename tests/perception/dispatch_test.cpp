// The dispatcher on real datagrams: result codes, ball and goals, the body
// sense with its progress line, the init reply, and bad input.
#include "perception/dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "perception/fixtures.h"
#include "setplay/formation.h"
#include "support/fakeclock.h"
#include "support/udpsink.h"

namespace {

using namespace perceptiontest;

// Sends of the link land in a local sink; the placement pauses take no time.
struct RecvmessSending : testing::Test {
  UdpSink sink;
  // The clock is reset before `Active` is set, since the assignment replaces the whole record and
  // would undo the flag. The link is aimed only once the sink is open.
  void SetUp() override {
    sink = udpsink_open();
    udpsink_aimlink(sink);
    fakeclock = FakeClock{};
    fakeclock.Active = true;
  }
  // The clock is global, so it goes back to its defaults here; otherwise tests without this
  // fixture would inherit the faked time.
  void TearDown() override {
    fakeclock = FakeClock{};
    udpsink_close(sink);
  }
};

// Both prefixes include the space after the word, so a bare "(see)" counts as 3 here although
// `recvmess` answers 1 for it. That suits fixture lines, which carry a cycle.
int codeofkind(const std::string& line) {
  if (line.rfind("(see ", 0) == 0) return 1;
  if (line.rfind("(sense_body ", 0) == 0) return 2;
  return 3;
}

// The state is renewed per file, not per line, so the datagrams of a stream build on each other.
// Init replies among them send commands, hence the sink, and body senses may print the progress
// line, hence the captured output.
TEST_F(RecvmessSending, EveryFixtureDatagramGivesTheCodeOfItsKind) {
  for (const char* file : FixtureFiles) {
    freshagent();
    testing::internal::CaptureStdout();
    for (const std::string& line : fixturelines(file)) EXPECT_EQ(recvmess(line.c_str()), codeofkind(line)) << line;
    testing::internal::GetCapturedStdout();
  }
}

// The messages run on one state without a reset, so each check also shows what earlier messages
// left behind.
TEST(Recvmess, VisualMessageStoresBallAndGoals) {
  freshagent();
  EXPECT_EQ(recvmess("(see 79 ((f b r 10) 10.3 8 -0.206 0.1) ((f b r 20) 15.5 -31 -0.31 -0.5) "
                     "((b) 1.8 4 -0.18 -0.4) ((p) 1.8 -150) ((l b) 5.4 -71))"),
            1);
  EXPECT_EQ(world.Turn, 79);
  EXPECT_EQ(world.Ball.turn, 79);
  EXPECT_FLOAT_EQ(world.Ball.distance, 1.8f);
  EXPECT_EQ(world.Ball.direction, 4);
  EXPECT_FLOAT_EQ(world.Ball.distanceChange, -0.18f);
  EXPECT_EQ(world.Ball.directionChange, 0);  // "-0.4": only the digits before the point

  // The bare "(g)" names no side and is stored in neither goal: `GoalL` keeps the stamp -1 while
  // "(g r)" fills `GoalR`.
  recvmess("(see 35 ((b) 3.3 20 0.1 2.7) ((g) 20.5 -3) ((g r) 20.5 -3))");
  EXPECT_FLOAT_EQ(world.Ball.distanceChange, 0.1f);
  EXPECT_EQ(world.Ball.directionChange, 2);
  EXPECT_EQ(world.GoalR.turn, 35);
  EXPECT_FLOAT_EQ(world.GoalR.distance, 20.5f);
  EXPECT_EQ(world.GoalR.direction, -3);
  EXPECT_EQ(world.GoalL.turn, -1);

  // The close ball "(B)" arrives lower-cased and is the ball; a ball part
  // without values still stamps it.
  recvmess("(see 82 ((f b r 10) 7.7 13 -0 0) ((b) 0.8 153) ((p) 1.5 -168) ((l b) 2.8 -71))");
  // This ball part has only distance and direction, so the distance change is still the 0.1 from
  // cycle 35.
  EXPECT_FLOAT_EQ(world.Ball.distance, 0.8f);
  EXPECT_EQ(world.Ball.direction, 153);
  EXPECT_FLOAT_EQ(world.Ball.distanceChange, 0.1f);
  recvmess("(see 83 ((b)) ((g l) 51.9 38))");
  EXPECT_EQ(world.Ball.turn, 83);
  EXPECT_EQ(world.Ball.direction, 153);
  EXPECT_EQ(world.GoalL.turn, 83);
  EXPECT_EQ(world.GoalL.direction, 38);
}

TEST(Recvmess, VisualMessageWithoutObjectsSetsOnlyTheCycle) {
  freshagent();
  // `perceived` leaves out `Turn`, so the cycle is checked by itself and the text must match
  // exactly.
  const std::string before = perceived();
  EXPECT_EQ(recvmess("(see 82)"), 1);
  EXPECT_EQ(world.Turn, 82);
  EXPECT_EQ(perceived(), before);
}

TEST(Recvmess, BodySenseWithDecimals) {
  freshagent(7);
  // A value that the message does not contain, so that an effort left alone can be told from one
  // that was written.
  world.Effort = 5;
  testing::internal::CaptureStdout();
  EXPECT_EQ(recvmess("(sense_body 201 (view_mode high normal) (stamina 31.59 0.6) (speed 0.2 6) "
                     "(head_angle -12) (kick 3) (dash 247) (turn 11) (say 4) (turn_neck 9))"),
            2);
  // Cycle 201 is no multiple of 100, so no progress line may appear.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const World& w = world;
  EXPECT_EQ(w.Turn, 201);
  EXPECT_STREQ(w.ViewQuality, "high");
  EXPECT_STREQ(w.ViewWidth, "normal");
  EXPECT_EQ(w.Stamina, 31);
  EXPECT_EQ(w.Effort, 5);  // reading stopped at ".59": effort keeps its value
  EXPECT_EQ(w.AmountOfSpeed, 0);
  EXPECT_EQ(w.HeadDirection, -12);
  EXPECT_EQ(w.KickCount, 3);
  EXPECT_EQ(w.DashCount, 247);
  EXPECT_EQ(w.TurnCount, 11);
  EXPECT_EQ(w.SayCount, 4);
  EXPECT_EQ(w.TurnNeckCount, 9);

  recvmess("(sense_body 202 (view_mode low wide) (stamina 8000 1) (speed 0.61 -3))");
  EXPECT_STREQ(w.ViewQuality, "low");
  EXPECT_EQ(w.Stamina, 8000);
  EXPECT_EQ(w.Effort, 1);
  EXPECT_EQ(w.HeadDirection, -12);  // fewer sub-parts: the later values stay
  EXPECT_EQ(w.TurnNeckCount, 9);
}

TEST(Recvmess, ProgressLineEveryHundredCycles) {
  freshagent(7);
  const char* body =
      " (view_mode high normal) (stamina 8000 1) (speed 0 0) (head_angle 0) (kick 0) "
      "(dash 0) (turn 0) (say 0) (turn_neck 0))";
  std::string printed;
  // Cycle 0 comes twice and prints twice: a repeated cycle is not suppressed. 1, 99 and 150 stay
  // silent, while 100 and 200 print one line each.
  for (int turn : {0, 0, 1, 99, 100, 150, 200}) {
    testing::internal::CaptureStdout();
    recvmess(("(sense_body " + std::to_string(turn) + body).c_str());
    printed += testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(printed,
            "Agent 7 team tovi still working turn 0 \nAgent 7 team tovi still working turn 0 \n"
            "Agent 7 team tovi still working turn 100 \nAgent 7 team tovi still working turn 200 \n");
}

TEST(Recvmess, OtherMessagesChangeNothingButTheCycle) {
  freshagent();
  // A cycle that none of the error or malformed texts carries, so any write to `Turn` would show
  // before the hear messages move it on.
  world.Turn = 5;
  const std::string before = perceived();
  for (const std::string& line : fixturelines("errors.txt")) EXPECT_EQ(recvmess(line.c_str()), 3);
  for (const char* text : {"", "()", "   ", "(sense)", "(init_)", "seen 3"}) EXPECT_EQ(recvmess(text), 3);
  EXPECT_EQ(world.Turn, 5);
  recvmess("(hear 12 -30 pass)");
  recvmess("(hear 13 self hello)");
  recvmess("(hear 14 online_coach_left left_coach_says_hi)");
  EXPECT_EQ(world.Turn, 14);
  EXPECT_EQ(perceived(), before);
}

// A cycle that can be read is taken even if the rest is broken; without one, as in "(see)" or
// "(see x", `Turn` stays at the 30 of the message before.
TEST(Recvmess, BadVisualMessagesStoreNothingUnread) {
  struct Case {
    const char* text;
    int turn;  // the cycle after the message
  } cases[] = {
      {"(see 40 (() 7 8))", 40},
      {"(see 41 ((b) 1 2) (() 7 8))", 41},
      {"(see 42 ((b) 1 2) (( 7 8", 42},
      {"(see 43 ((b) 1 2)(((", 43},
      {"(see)", 30},
      {"(see x ((b) 1 2))", 30},
      {"(see 44 ((f c) x y) ((b) . -))", 44},
      {"(see 45 ((b) 1 2) ((g r)) ((g)", 45},
      {"(see 46 ((b) 1 2) ))))) (", 46},
      {"(see 47 ((b) 1 2) ((q) 5 6) ((", 47},
  };
  for (const Case& c : cases) {
    freshagent();
    // The ball gets the same 1 and 2 that the well-formed ball parts of the cases repeat. Only a
    // value taken from a broken part, such as 7 8, can therefore change the text compared below.
    recvmess("(see 30 ((b) 1 2))");
    const std::string before = perceived();
    EXPECT_EQ(recvmess(c.text), 1) << c.text;
    EXPECT_EQ(world.Turn, c.turn) << c.text;
    // Stamps of the parts that were there are allowed to change, values are not.
    world.Ball.turn = 30;
    // Back to the stamps held when `before` was taken: for example, "((g r))" in the cycle 45 case
    // may stamp `GoalR` without giving it a value.
    world.FlagC.turn = -1;
    world.GoalR.turn = -1;
    EXPECT_EQ(perceived(), before) << c.text;
  }
}

TEST_F(RecvmessSending, InitReplySetsIdentityAndPlaces) {
  freshagent();
  // Old cycle and ball stamps are planted so that the reset by the init reply can be seen.
  world.Turn = 99;
  world.Ball.turn = 98;
  EXPECT_EQ(recvmess("(init r 3 before_kick_off)"), 3);
  EXPECT_EQ(world.AgentSide, 1);
  EXPECT_EQ(world.AgentNumber, 3);
  EXPECT_STREQ(world.Event, "before_kick_off");
  EXPECT_STREQ(world.Eventtype, "");
  EXPECT_EQ(world.Eventside, 0);
  EXPECT_EQ(world.Turn, 0);
  EXPECT_EQ(world.Ball.turn, -1);
  EXPECT_EQ(world.TeamPlayer[4].turn, 10);
  // On the right side a half turn follows the two formation commands. Draining also empties the
  // sink, so the next check sees only the commands of the second reply.
  EXPECT_EQ(udpsink_drain(sink), (std::vector<std::string>{"(move -3 -20)", "(turn 80)", "(turn 180)"}));

  recvmess("(init l 11 play_on)");
  EXPECT_EQ(world.AgentSide, 0);
  EXPECT_STREQ(world.Event, "play_on");
  EXPECT_EQ(udpsink_drain(sink), (std::vector<std::string>{"(move -40 10)", "(turn -30)"}));
}

TEST_F(RecvmessSending, EveryFixtureInitReplyPlacesThePlayer) {
  for (const std::string& line : fixturelines("init-replies.txt")) {
    freshagent();
    recvmess(line.c_str());
    const Placement* place = formationplace(world.AgentNumber);
    // Ends the test at a number without a place, before the pointer is used below.
    ASSERT_NE(place, nullptr) << line;
    std::vector<std::string> sent{place->move, place->turn};
    // "(init " is six characters long, so index 6 holds the side letter, l or r.
    if (line[6] == 'r') sent.push_back("(turn 180)");
    EXPECT_EQ(world.AgentSide, line[6] == 'r' ? 1 : 0) << line;
    EXPECT_EQ(udpsink_drain(sink), sent) << line;
  }
}

// Move and first turn depend on the number having a place in the formation, the half turn only on
// the side. So a bad number on the right still sends "(turn 180)", and on the left nothing.
// 4294967299 is 2^32 + 3: cut to 32 bits it would pass for player 3, so the test expects the limit
// instead.
TEST_F(RecvmessSending, InitReplyWithoutAValidNumberLeavesThePlayerUnplaced) {
  struct Case {
    const char* text;
    int number;
    std::vector<std::string> sent;
  } cases[] = {
      {"(init l 0 before_kick_off)", 0, {}},
      {"(init r 12 before_kick_off)", 12, {"(turn 180)"}},
      {"(init r -3 before_kick_off)", -3, {"(turn 180)"}},
      {"(init l 99999999999 before_kick_off)", WholeNumberLimit, {}},
      {"(init r 4294967299 before_kick_off)", WholeNumberLimit, {"(turn 180)"}},
      {"(init l -99999999999 play_on)", -WholeNumberLimit, {}},
      {"(init l x before_kick_off)", 0, {}},
      {"(init r)", 0, {"(turn 180)"}},
  };
  for (const Case& c : cases) {
    // Starts from number 0 instead of the default 2, so that a valid number cannot be left over
    // from the setup.
    freshagent(0);
    recvmess(c.text);
    EXPECT_EQ(world.AgentNumber, c.number) << c.text;
    EXPECT_EQ(udpsink_drain(sink), c.sent) << c.text;
  }
}

}  // namespace
