// The behaviours through the loopback peer: the field player's decision
// table, a kick chosen by the network and trained by the referee's verdict,
// and the goalie's catch sequence; each command in the cycle and slot it must
// leave in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/e2e.h"

namespace {

struct DecisionCase {
  const char* name;
  const char* reply;
  int stamina;
  std::vector<std::string> first, second;  // heard 10 ms after the body messages of cycles 30 and 31
  std::vector<std::string> landed;         // counted from the body of cycle 30
};
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class FieldDecision : public testing::TestWithParam<DecisionCase> {};

TEST_P(FieldDecision, QueuesWhatTheSituationAsks) {
  const DecisionCase& c = GetParam();
  const auto scene = [&](int& late) {
    Peer peer = peer_open();
    peer.watchlate = true;
    AgentProcess agent;
    if (!agent_register(agent, peer, TOVI_BIN, c.reply)) return std::vector<std::string>{"no init"};
    const size_t before = peer.sent.size();
    const int bodies = peer.bodies;
    std::vector<Step> script{{0, sensebody(30, c.stamina)}};
    for (const std::string& m : c.first) script.push_back({0.01, m});
    script.push_back({0.1, sensebody(31, c.stamina)});
    for (const std::string& m : c.second) script.push_back({0.11, m});
    script.push_back({0.2, sensebody(32, c.stamina)});
    peer_play(peer, script);
    peer_pump(peer, 0.1);
    late = peer.late;
    const std::vector<std::string> got = landed(peer, before, bodies);
    EXPECT_EQ(agent_quit(agent, peer), 0);
    peer_close(peer);
    return got;
  };
  EXPECT_EQ(judged(c.landed, scene), c.landed);
}

const char* const Play = "(init l 2 play_on)";
// clang-format off
const DecisionCase decisioncases[] = {
    {"BallNeverSeen", Play, 8000, {"(see 30 ((f c) 10 0))"}, {}, {"(turn 90)@1.2"}},
    {"BallSeenLastCycle", "(init l 2 before_kick_off)", 8000, {"(see 30 ((b) 5 0))", "(hear 30 referee play_on)"},
     {"(see 31 ((f c) 10 0))"}, {"(turn 90)@2.2"}},
    {"KickAt1.08", Play, 8000, {"(see 30 ((b) 1.08 0))"}, {}, {"(kick 100 -22)@1.3"}},
    {"ChaseAt1.085", Play, 8000, {"(see 30 ((b) 1.085 0))"}, {}, {"(dash 228)@1.3", "(dash 228)@2.3"}},
    {"ChaseAt1.1", Play, 8000, {"(see 30 ((b) 1.1 5))"}, {}, {"(dash 228)@1.3", "(dash 228)@2.3"}},
    {"TurnToTheBallThenDash", Play, 8000, {"(see 30 ((b) 7 11))", "(see 30 ((b) 7 11))"}, {},
     {"(turn 11)@1.3", "(dash 228)@2.3"}},
    {"MateNearerTakesPosition", Play, 8000, {"(see 30 ((b) 5 0) ((p \"tovi\" 3) 1 0 0 0 0 0))"}, {},
     {"(turn -90)@1.3", "(dash 100)@2.3"}},
    {"BlockerAt19", Play, 8000, {"(see 30 ((b) 10 19) ((p \"opp\" 5) 4 19 0 0 0 0))"}, {},
     {"(turn -6)@1.3", "(dash 228)@2.3"}},
    {"BlockerAt20", Play, 8000, {"(see 30 ((b) 10 20) ((p \"opp\" 5) 4 20 0 0 0 0))"}, {},
     {"(dash 228)@1.3", "(dash 228)@2.3"}},
    {"BlockerAt5MetresIsNone", Play, 8000, {"(see 30 ((b) 10 19) ((p \"opp\" 5) 5 19 0 0 0 0))"}, {},
     {"(turn 19)@1.3", "(dash 228)@2.3"}},
    {"NoDecisionAfterAGoal", Play, 8000, {"(hear 30 referee goal_l_1)", "(see 30 ((b) 5 0))"},
     {"(see 31 ((b) 5 0))"}, {"(move -3 0)@2.1", "(turn -30)@3.1"}},
    {"Stamina3500", Play, 3500, {"(see 30 ((b) 5 0))"}, {}, {"(dash 100)@1.3", "(dash 100)@2.3"}},
    {"Stamina3499", Play, 3499, {"(see 30 ((b) 5 0))"}, {}, {"(dash 99)@1.3", "(dash 99)@2.3"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, FieldDecision, testing::ValuesIn(decisioncases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (ch == '.') ch = '_';
  return name;
});

// The all-zero network: every output 0.5, so the first kick, (kick 100 -22);
// a free kick for the own side two cycles later is a good kick.
TEST(Kick, ChosenByTheNetworkAndTrainedByTheVerdict) {
  Peer peer = peer_open();
  AgentProcess agent;
  AgentOptions options;
  options.files = {{"KickNeural1", zeroweights(1350)}, {"KickNeural2", zeroweights(434)}};
  ASSERT_TRUE(agent_register(agent, peer, TOVI_BIN, "(init l 2 play_on)", options));
  const size_t before = peer.sent.size();
  const int bodies = peer.bodies;
  peer_play(peer, {{0, sensebody(30)},
                   {0.01, "(see 30 ((b) 0.5 0))"},
                   {0.1, sensebody(31)},
                   {0.2, sensebody(32)},
                   {0.205, "(hear 32 referee free_kick_l)"},
                   {0.21, "(see 32 ((f c) 10 0))"},
                   {0.3, sensebody(33)}});
  peer_pump(peer, 0.1);
  const std::vector<std::string> sent = landed(peer, before, bodies);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0], "(kick 100 -22)@1.3");
  EXPECT_EQ(agent_file(agent, "Tovi.log"), "good kick Turn 32\n");
  EXPECT_EQ(agent_quit(agent, peer), 0);
  EXPECT_NE(agent_stdout(agent).find("eventside l\neventtype free_kick_\nF\xf6re \xe4ndring\nEfter \xe4ndring\n"),
            std::string::npos);
  EXPECT_EQ(agent_file(agent, "KickNeural1"), zeroweights(1350));
  // One step toward output 1 alone: its column up, every other column down.
  std::string trained;
  for (int n = 0; n < 434; n++) {
    const double size = n / 14 == 0 ? 0.0875 : 0.04375;
    char line[32];
    snprintf(line, sizeof line, "%f \n", n % 14 == 0 ? size : -size);
    trained += line;
  }
  EXPECT_EQ(agent_file(agent, "KickNeural2"), trained);
  peer_close(peer);
}

// An offside stops the clock: 20 sees in cycle 30 with the ball at the
// agent's feet, each decision kicking again. The offside judges no kick made
// after it; the free kick that restarts play judges the last of them, once.
TEST(Kick, OneVerdictForTheKicksOfAStoppedClock) {
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, TOVI_BIN, "(init l 2 play_on)"));
  const size_t before = peer.sent.size();
  const int bodies = peer.bodies;
  std::vector<Step> script{{0, sensebody(30)}, {0.005, "(hear 30 referee offside_l)"}};
  for (int i = 0; i < 20; i++) {
    if (i % 2 == 0 && i > 0) script.push_back({0.05 * i, sensebody(30)});
    script.push_back({0.05 * i + 0.01, "(see 30 ((b) 0.5 0))"});
  }
  script.push_back({1.0, sensebody(31)});
  script.push_back({1.005, "(hear 31 referee free_kick_r)"});
  script.push_back({1.01, "(see 31 ((f c) 10 0))"});
  script.push_back({1.1, sensebody(32)});
  peer_play(peer, script);
  peer_pump(peer, 0.1);
  int kicks = 0;
  for (const std::string& text : landed(peer, before, bodies)) kicks += text.rfind("(kick ", 0) == 0;
  EXPECT_GE(kicks, 2);
  EXPECT_EQ(agent_file(agent, "Tovi.log"), "bad kick Turn 31\n");
  EXPECT_EQ(agent_quit(agent, peer), 0);
  peer_close(peer);
}

// A game in brief: placed at the init reply, then after the kick-off a
// search, a turn to the ball with its dash (no new plan in between), a kick,
// its good verdict from a free kick, a chase cut short by a kick-in with the
// way back to the kick-off place, and the end at cycle 6000 with what it learned.
TEST(FieldGame, WholeFlowInBrief) {
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, TOVI_BIN, "(init l 2 before_kick_off)"));
  EXPECT_EQ(texts(peer, 1), (std::vector<std::string>{"(move -3 0)", "(turn -30)"}));
  const size_t before = peer.sent.size();
  const int bodies = peer.bodies;
  std::vector<Step> script{{0, sensebody(30)},
                           {0.005, "(hear 30 referee kick_off_l)"},
                           {0.01, "(see 30 ((f c) 3 0))"},
                           {0.1, sensebody(31)},
                           {0.11, "(see 31 ((b) 10 40))"},
                           {0.2, sensebody(32)},
                           {0.21, "(see 32 ((b) 9 0))"},
                           {0.3, sensebody(33)},
                           {0.31, "(see 33 ((b) 1 0))"},
                           {0.4, sensebody(34)},
                           {0.405, "(hear 34 referee free_kick_l)"},
                           {0.41, "(see 34 ((b) 5 0))"},
                           {0.5, sensebody(35)},
                           {0.505, "(hear 35 referee kick_in_r)"}};
  for (int i = 6; i < 9; i++) script.push_back({0.1 * i, sensebody(30 + i)});
  peer_play(peer, script);
  peer_pump(peer, 0.1);
  EXPECT_EQ(landed(peer, before, bodies),
            (std::vector<std::string>{"(turn 90)@1.2", "(turn 40)@2.3", "(dash 228)@3.3", "(kick 100 -22)@4.3",
                                      "(dash 228)@5.3", "(move -3 0)@7.1", "(turn -30)@8.1"}));
  peer_send(peer, "(see 6000)");
  ASSERT_TRUE(agent_wait(agent, peer, 5));
  EXPECT_EQ(agent_exitcode(agent), 0);
  EXPECT_EQ(agent_file(agent, "Tovi.log"), "good kick Turn 34\n");
  const std::string layer2 = agent_file(agent, "KickNeural2");
  EXPECT_EQ(layer2.substr(0, 32), "0.087500 \n-0.087500 \n-0.087500 \n");
  peer_close(peer);
}

// The goalie catches a ball in front of it, moves out of the goal with it,
// kicks it away and runs after it for 20 cycles.
TEST(Goalie, CatchMoveKickAndRunOut) {
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, TOVIG_BIN, "(init l 1 play_on)"));
  const size_t before = peer.sent.size();
  const int bodies = peer.bodies;
  std::vector<Step> script{{0, sensebody(30)},   {0.01, "(see 30 ((b) 1.5 0))"},
                           {0.1, sensebody(31)}, {0.16, "(see 31 ((b) 0.5 0))"},
                           {0.2, sensebody(32)}, {0.21, "(see 32 ((b) 0.5 0))"}};
  for (int i = 3; i < 25; i++) script.push_back({0.1 * i, sensebody(30 + i)});
  peer_play(peer, script);
  peer_pump(peer, 0.1);
  std::vector<std::string> expected{"(catch 0)@1.3", "(move 0 -50)@2.3", "(kick 100 -22)@3.3"};
  for (int i = 0; i < 20; i++) expected.push_back("(dash 100)@" + std::to_string(4 + i) + ".2");
  EXPECT_EQ(landed(peer, before, bodies), expected);
  EXPECT_EQ(agent_quit(agent, peer), 0);
  peer_close(peer);
}

struct GoalieCase {
  const char* name;
  const char* see;  // 10 ms after the body message of cycle 30
  std::vector<std::string> landed;
  const char* printed;
};
void PrintTo(const GoalieCase& c, std::ostream* os) { *os << c.name; }

class GoalieDecision : public testing::TestWithParam<GoalieCase> {};

TEST_P(GoalieDecision, MovesByItsPositionAndTheBall) {
  const GoalieCase& c = GetParam();
  const auto scene = [&](int& late) {
    Peer peer = peer_open();
    peer.watchlate = true;
    AgentProcess agent;
    if (!agent_register(agent, peer, TOVIG_BIN, "(init l 1 play_on)")) return std::vector<std::string>{"no init"};
    const size_t before = peer.sent.size();
    const int bodies = peer.bodies;
    peer_play(peer, {{0, sensebody(30)}, {0.01, c.see}, {0.1, sensebody(31)}, {0.2, sensebody(32)}});
    peer_pump(peer, 0.1);
    late = peer.late;
    const std::vector<std::string> got = landed(peer, before, bodies);
    EXPECT_EQ(agent_quit(agent, peer), 0);
    EXPECT_NE(agent_stdout(agent).find(c.printed), std::string::npos);
    peer_close(peer);
    return got;
  };
  EXPECT_EQ(judged(c.landed, scene), c.landed);
}

const GoalieCase goaliecases[] = {
    // No flag seen: the goalie takes itself for at the halfway line and backs
    // off, facing the attack already, so the dash alone leaves three slots on.
    {"BacksToItsBase", "(see 30 ((b) 40 0))", {"(dash -100)@2.1"}, "golie_x=0.000000,gloie_y=0.000000\nmovestart in\n"},
    // A corner flag puts it on its goal line: it steps toward the side of the ball.
    {"FollowsTheBallAlongItsGoal",
     "(see 30 ((f l t) 34.1 -93) ((b) 20 30))",
     {"(turn 90)@1.3", "(dash 100)@2.3"},
     "\nmoveupdown in\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, GoalieDecision, testing::ValuesIn(goaliecases),
                         [](const testing::TestParamInfo<GoalieCase>& info) { return info.param.name; });

}  // namespace
