// The right side of the field end to end: the kick-off places of the whole
// team on both sides, kick verdicts by side and by team name, and the goalie
// of the right side at its own goal in the server's own visual messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "peer/peer.h"
#include "programs/e2e.h"

namespace {

// A fixture's datagram that begins with the text, or "" when there is none.
std::string fixtureline(const char* file, const std::string& start) {
  const std::vector<std::string> lines = fixturelines(file);
  const auto found =
      std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  return found == lines.end() ? "" : *found;
}

// The referee's play mode as the server announced it, at another cycle.
std::string referee(const std::string& mode, int cycle) {
  const std::string end = " referee " + mode + ")";
  for (const std::string& line : fixturelines("hear-referee.txt"))
    if (line.size() > end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0)
      return atcycle(line, cycle);
  ADD_FAILURE() << mode << " is not among the recorded play modes";
  return "";
}

// The server moves a right-side player to the mirrored place of the same move
// command, so the team sends the left side's commands and then turns round.
TEST(RightSide, EveryPlaceIsTheLeftOneTurnedRound) {
  struct Seat {
    Peer peer = peer_open();
    AgentProcess agent;
  };
  std::vector<std::unique_ptr<Seat>> seats;  // left 1 to 11, then right 1 to 11
  std::vector<std::string> replies;
  for (const char* side : {"l", "r"})
    for (int n = 1; n <= 11; n++) {
      const std::string wanted = std::string("(init ") + side + " " + std::to_string(n) + " before_kick_off)";
      const std::string real = fixtureline("init-replies.txt", wanted);
      replies.push_back(real.empty() ? wanted : real);
      seats.push_back(std::make_unique<Seat>());
      agent_start(seats.back()->agent, n == 1 ? TOVIG_BIN : TOVI_BIN, seats.back()->peer);
    }
  EXPECT_EQ(replies[11], "(init r 1 before_kick_off)");
  for (size_t i = 0; i < seats.size(); i++) {
    ASSERT_TRUE(peer_waitinit(seats[i]->peer, 10)) << replies[i];
    peer_reply(seats[i]->peer, replies[i]);
  }
  // Move, turn and the turn round, 150 ms apart: they wait at the peers' ports meanwhile.
  peer_pump(seats[0]->peer, 0.5);
  for (auto& seat : seats) peer_pump(seat->peer, 0);
  for (int n = 1; n <= 11; n++) {
    SCOPED_TRACE(n);
    const std::vector<std::string> left = texts(seats[n - 1]->peer, 1), right = texts(seats[n + 10]->peer, 1);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].rfind("(move -", 0), 0u);  // in the own half on both sides
    EXPECT_EQ(left[1].rfind("(turn ", 0), 0u);
    std::vector<std::string> turnedround = left;
    turnedround.push_back("(turn 180)");
    EXPECT_EQ(right, turnedround);
  }
  for (auto& seat : seats) {
    EXPECT_EQ(agent_quit(seat->agent, seat->peer), 0);
    peer_close(seat->peer);
  }
}

struct VerdictCase {
  const char* name;
  const char* reply;
  const char* team;  // TOVI_TEAM, or nullptr for unset
  const char* mode;  // the referee's, in cycle 32 after the kick of cycle 30; nullptr for none
  const char* see;   // in cycle 32
  const char* log;
};
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class Verdict : public testing::TestWithParam<VerdictCase> {};

// The all-zero network kicks with (kick 100 -22); what follows judges it.
TEST_P(Verdict, ByTheSideOfTheRestartOrTheTeamAtTheBall) {
  const VerdictCase& c = GetParam();
  Peer peer = peer_open();
  AgentProcess agent;
  AgentOptions options;
  options.files = {{"KickNeural1", zeroweights(1350)}, {"KickNeural2", zeroweights(434)}};
  if (c.team) options.team = c.team;
  ASSERT_TRUE(agent_register(agent, peer, TOVI_BIN, c.reply, options));
  const size_t before = peer.sent.size();
  const int bodies = peer.bodies;
  std::vector<Step> script{
      {0, sensebody(30)}, {0.01, "(see 30 ((b) 0.5 0))"}, {0.1, sensebody(31)}, {0.2, sensebody(32)}};
  if (c.mode) script.push_back({0.205, referee(c.mode, 32)});
  script.push_back({0.21, c.see});
  script.push_back({0.3, sensebody(33)});
  peer_play(peer, script);
  peer_pump(peer, 0.05);
  const std::vector<std::string> sent = landed(peer, before, bodies);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0], "(kick 100 -22)@1.3");
  EXPECT_EQ(agent_file(agent, "Tovi.log"), c.log);
  EXPECT_EQ(agent_quit(agent, peer), 0);
  peer_close(peer);
}

const char* const Right = "(init r 5 play_on)";  // as the server answers a right player joining in play
const char* const Left = "(init l 2 play_on)";
const char* const NoBall = "(see 32 ((f c) 10 0))";
const VerdictCase verdictcases[] = {
    {"RightFreeKickRight", Right, nullptr, "free_kick_r", NoBall, "good kick Turn 32\n"},
    {"RightFreeKickLeft", Right, nullptr, "free_kick_l", NoBall, "bad kick Turn 32\n"},
    {"RightKickInRight", Right, nullptr, "kick_in_r", NoBall, "good kick Turn 32\n"},
    {"RightCornerKickLeft", Right, nullptr, "corner_kick_l", NoBall, "bad kick Turn 32\n"},
    {"RightGoalKickRight", Right, nullptr, "goal_kick_r", NoBall, "good kick2 Turn 32\n"},
    {"RightGoalKickLeft", Right, nullptr, "goal_kick_l", NoBall, "bad kick2 Turn 32\n"},
    {"RightOffsideLeft", Right, nullptr, "offside_l", NoBall, "good kick Turn 32\n"},
    {"RightOffsideRight", Right, nullptr, "offside_r", NoBall, "bad kick Turn 32\n"},
    {"LeftFreeKickRight", Left, nullptr, "free_kick_r", NoBall, "bad kick Turn 32\n"},
    {"LeftGoalKickLeft", Left, nullptr, "goal_kick_l", NoBall, "good kick2 Turn 32\n"},
    // Without a restart, the team of the player at the ball decides, by its name.
    {"MateOfTheNamedTeamAtTheBall", Right, "opp", nullptr, "(see 32 ((b) 5 0) ((p \"opp\" 3) 5 10 0 0 0 0))",
     "good kick Turn 32\n"},
    {"ToviAtTheBallIsTheOpponent", Right, "opp", nullptr, "(see 32 ((b) 5 0) ((p \"tovi\" 3) 5 10 0 0 0 0))",
     "bad kick Turn 32\n"},
    {"ToviAtTheBallIsTheTeamUnset", Right, nullptr, nullptr, "(see 32 ((b) 5 0) ((p \"tovi\" 3) 5 10 0 0 0 0))",
     "good kick Turn 32\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Verdict, testing::ValuesIn(verdictcases),
                         [](const testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

// The visual message of the right goalie of team "opp" with its ball part
// replaced (or added), at another cycle.
std::string withball(int line, const std::string& ball, int cycle) {
  std::string see = fixturelines("stream-right-goalie.txt").at(size_t(line));
  const size_t at = see.find(" ((b) ");
  if (at != std::string::npos) see.erase(at, see.find(')', see.find(')', at) + 1) + 1 - at);
  see.insert(see.size() - 1, " " + ball);
  return atcycle(see, cycle);
}

struct GoalieCase {
  const char* name;
  int line;          // of the goalie's stream: its visual message, standing at its place
  const char* ball;  // the ball part put into it
  const char* position;
  std::vector<std::string> landed;
};
void PrintTo(const GoalieCase& c, std::ostream* os) { *os << c.name; }

class RightGoalie : public testing::TestWithParam<GoalieCase> {};

TEST_P(RightGoalie, DefendsTheRightGoalFromWhereTheServerShowsIt) {
  const GoalieCase& c = GetParam();
  const std::vector<std::string> stream = fixturelines("stream-right-goalie.txt");
  ASSERT_EQ(stream[27], "(hear 0 referee kick_off_l)");
  const auto scene = [&](int& late) {
    Peer peer = peer_open();
    peer.watchlate = true;
    AgentProcess agent;
    AgentOptions options;
    options.team = "opp";
    if (!agent_register(agent, peer, TOVIG_BIN, stream[0], options)) return std::vector<std::string>{"no init"};
    EXPECT_EQ(texts(peer, 1), (std::vector<std::string>{"(move -50 0)", "(turn 0)", "(turn 180)"}));
    peer_send(peer, stream[27]);
    const size_t before = peer.sent.size();
    const int bodies = peer.bodies;
    peer_play(peer,
              {{0, sensebody(30)}, {0.01, withball(c.line, c.ball, 30)}, {0.1, sensebody(31)}, {0.2, sensebody(32)}});
    peer_pump(peer, 0.1);
    late = peer.late;
    const std::vector<std::string> got = landed(peer, before, bodies);
    EXPECT_EQ(agent_quit(agent, peer), 0);
    EXPECT_NE(agent_stdout(agent).find(c.position), std::string::npos) << c.position;
    peer_close(peer);
    return got;
  };
  EXPECT_EQ(judged(c.landed, scene), c.landed);
}

// Cycle 16: facing the top touchline and the field (attack at -54), a little
// behind its base point. Cycle 7: facing the bottom touchline and the field
// (attack at 37), in its base point.
const char* const Behind = "golie_x=-52.215343,gloie_y=0.053266\n";
const char* const AtBase = "golie_x=-49.990966,gloie_y=0.280670\n";
const GoalieCase goaliecases[] = {
    {"BallFarStepsForwardToItsBase", 57, "((b) 40 0)", Behind, {"(turn -54)@1.3", "(dash 100)@2.3"}},
    {"BallFarAtItsBaseStays", 41, "((b) 40 0)", AtBase, {}},
    {"BallInFrontIsCaught", 57, "((b) 1.5 10)", Behind, {"(catch 10)@1.3"}},
    {"BallNearGoesForIt", 57, "((b) 10 30)", Behind, {"(turn 30)@1.3", "(dash 228)@2.3"}},
    // Toward the ball's side along the goal line: -y (the top) and +y (the bottom).
    {"BallTowardTheTopSide", 57, "((b) 25 40)", Behind, {"(turn 36)@1.3", "(dash 100)@2.3"}},
    {"BallTowardTheBottomSide", 41, "((b) 25 -40)", AtBase, {"(turn -53)@1.3", "(dash 100)@2.3"}},
    {"BallStraightOutStays", 41, "((b) 25 40)", AtBase, {}},
};

INSTANTIATE_TEST_SUITE_P(Scenes, RightGoalie, testing::ValuesIn(goaliecases),
                         [](const testing::TestParamInfo<GoalieCase>& info) { return info.param.name; });

}  // namespace
