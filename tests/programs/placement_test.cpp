// The kick-off place: taken at the init reply with the commands sent at once,
// 150 ms apart, and again after the restarts, queued one command per cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/e2e.h"

namespace {

struct InitCase {
  const char* name;
  const char* program;
  const char* reply;
  std::vector<std::string> sent;
};
void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class InitPlacement : public testing::TestWithParam<InitCase> {};

TEST_P(InitPlacement, CommandsGoOutAtOnceEach150MsApart) {
  const InitCase& c = GetParam();
  Peer peer = peer_open();
  AgentProcess agent;
  agent_start(agent, c.program, peer);
  ASSERT_TRUE(peer_waitinit(peer, 10));
  // Read before the reply leaves: the agent may answer before the peer runs on.
  const double replied = peer_now(peer);
  peer_reply(peer, c.reply);
  peer_pump(peer, 0.5);
  ASSERT_EQ(texts(peer, 1), c.sent);
  // The move goes out at once; a pause comes before every turn.
  for (size_t i = 1; i < peer.sent.size(); i++) {
    const double pause = peer.sent[i].at - (i == 1 ? replied : peer.sent[i - 1].at);
    const bool move = peer.sent[i].text.rfind("(move", 0) == 0;
    EXPECT_GE(pause, move ? -StampResolution : 0.149) << peer.sent[i].text;
    EXPECT_LT(pause, move ? 0.05 : 0.2) << peer.sent[i].text;
  }
  EXPECT_EQ(agent_quit(agent, peer), 0);
  peer_close(peer);
}

const InitCase initcases[] = {
    {"FieldLeft4", TOVI_BIN, "(init l 4 before_kick_off)", {"(move -3 20)", "(turn -80)"}},
    {"FieldRight4", TOVI_BIN, "(init r 4 before_kick_off)", {"(move -3 20)", "(turn -80)", "(turn 180)"}},
    {"FieldRight11InPlay", TOVI_BIN, "(init r 11 play_on)", {"(move -40 10)", "(turn -30)", "(turn 180)"}},
    {"GoalieLeft", TOVIG_BIN, "(init l 1 before_kick_off)", {"(move -50 0)", "(turn 0)"}},
    {"GoalieRight", TOVIG_BIN, "(init r 1 before_kick_off)", {"(move -50 0)", "(turn 0)", "(turn 180)"}},
    {"NumberOutOfRangeRight", TOVI_BIN, "(init r 12 before_kick_off)", {"(turn 180)"}},
};

INSTANTIATE_TEST_SUITE_P(Replies, InitPlacement, testing::ValuesIn(initcases),
                         [](const testing::TestParamInfo<InitCase>& info) { return info.param.name; });

struct RestartCase {
  const char* name;
  const char* program;
  const char* reply;
  const char* referee;  // the play mode heard during the cycle
  double heard;         // seconds after the body message
  std::vector<std::string> landed;
};
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class RestartPlacement : public testing::TestWithParam<RestartCase> {};

// The referee's restart in cycle 0 (counted from its body message): the queue
// idles for the rest of that cycle, then one command leaves in slot 1 of each
// following cycle.
TEST_P(RestartPlacement, OneCommandInSlot1OfEachNextCycle) {
  const RestartCase& c = GetParam();
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, c.program, c.reply));
  peer_play(peer, servertiming({sensebody(40), sensebody(41)}));
  peer_pump(peer, 0.1);
  const size_t before = peer.sent.size();
  const int bodies = peer.bodies + 1;
  peer_send(peer, sensebody(42));
  peer_pump(peer, c.heard);
  peer_send(peer, "(hear 42 referee " + std::string(c.referee) + ")");
  std::vector<Step> after;
  for (int i = 0; i < 4; i++) after.push_back({0.1 - c.heard + 0.1 * i, sensebody(43 + i)});
  peer_play(peer, after);
  peer_pump(peer, 0.1);
  EXPECT_EQ(landed(peer, before, bodies), c.landed);
  EXPECT_EQ(agent_quit(agent, peer), 0);
  peer_close(peer);
}

const RestartCase restartcases[] = {
    {"KickInEarlyInTheCycle", TOVI_BIN, "(init l 2 play_on)", "kick_in_r", 0.01, {"(move -3 0)@1.1", "(turn -30)@2.1"}},
    {"KickInRightSide",
     TOVI_BIN,
     "(init r 4 play_on)",
     "kick_in_l",
     0.05,
     {"(move -3 20)@1.1", "(turn -80)@2.1", "(turn 180)@3.1"}},
    {"CornerKickLateInTheCycle",
     TOVI_BIN,
     "(init l 10 play_on)",
     "corner_kick_l",
     0.09,
     {"(move -40 -10)@1.1", "(turn 30)@2.1"}},
    {"GoalGoalie", TOVIG_BIN, "(init l 1 play_on)", "goal_r_1", 0.05, {"(move -50 0)@1.1", "(turn 0)@2.1"}},
    {"HalfTime",
     TOVI_BIN,
     "(init r 7 play_on)",
     "half_time",
     0.02,
     {"(move -20 20)@1.1", "(turn -45)@2.1", "(turn 180)@3.1"}},
    {"GoalKickDoesNotReplace", TOVI_BIN, "(init l 2 play_on)", "goal_kick_l", 0.05, {}},
};

INSTANTIATE_TEST_SUITE_P(Restarts, RestartPlacement, testing::ValuesIn(restartcases),
                         [](const testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

}  // namespace
