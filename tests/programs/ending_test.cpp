// How a game ends without the console: standard input at its end from the
// start (the agent still serves the server and does not spin), and the end of
// the game at cycle 6000.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "peer/peer.h"

namespace {

struct Input {
  const char* name;
  const char* program;
  const char* stream;  // the recorded messages the peer plays, from their kick-off on
  size_t kickoff;
  const char* reply;
  AgentOptions::Input input;
};
void PrintTo(const Input& c, std::ostream* os) { *os << c.name; }

class EndOfInput : public testing::TestWithParam<Input> {};

TEST_P(EndOfInput, ServesTheServerWithoutSpinning) {
  const Input& c = GetParam();
  const std::vector<std::string> stream = fixturelines(c.stream);
  Peer peer = peer_open();
  AgentProcess agent;
  AgentOptions options;
  options.input = c.input;
  ASSERT_TRUE(agent_register(agent, peer, c.program, c.reply, options));
  const size_t placed = peer.sent.size();
  const double cpu = agent_cpu(agent), wall = peer_now(peer);
  // Three seconds of play.
  peer_play(peer, servertiming(std::vector<std::string>(stream.begin() + c.kickoff, stream.begin() + c.kickoff + 56)));
  const double used = agent_cpu(agent) - cpu, spent = peer_now(peer) - wall;
  EXPECT_LT(used, 0.25 * spent) << used << " s of CPU in " << spent << " s";
  EXPECT_GT(peer.sent.size(), placed + 5) << "commands keep coming";
  peer_send(peer, "(see 6000)");
  ASSERT_TRUE(agent_wait(agent, peer, 5));
  EXPECT_EQ(agent_exitcode(agent), 0);
  EXPECT_NE(agent_stdout(agent).find("still working turn 0 \n"), std::string::npos);
  const std::string layer2 = agent_file(agent, "KickNeural2");
  EXPECT_EQ(std::count(layer2.begin(), layer2.end(), '\n'), 434);
  peer_close(peer);
}

const Input inputs[] = {
    {"FieldDevNull", TOVI_BIN, "stream-left-player.txt", 36, "(init l 2 play_on)", AgentOptions::StdinDevNull},
    {"FieldClosed", TOVI_BIN, "stream-left-player.txt", 36, "(init l 2 play_on)", AgentOptions::StdinClosed},
    // The goalie echoes its input on every pass: at the end of its input too, but without spinning.
    {"GoalieDevNull", TOVIG_BIN, "stream-right-goalie.txt", 27, "(init r 1 play_on)", AgentOptions::StdinDevNull},
};

INSTANTIATE_TEST_SUITE_P(Stdin, EndOfInput, testing::ValuesIn(inputs),
                         [](const testing::TestParamInfo<Input>& info) { return info.param.name; });

TEST(GameEnd, Cycle5999PlaysOnAnd6000EndsEvenDuringAPlan) {
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, TOVI_BIN, "(init l 2 play_on)"));
  const size_t placed = peer.sent.size();
  // The ball far off to the side: a turn and a dash, with nothing new until they are out.
  peer_send(peer,
            "(sense_body 5998 (view_mode high normal) (stamina 3500 1) (speed 0 0) (head_angle 0) (kick 0) "
            "(dash 0) (turn 0) (say 0) (turn_neck 0))");
  peer_send(peer, "(see 5998 ((b) 20 60))");
  peer_pump(peer, 0.1);
  peer_send(peer, sensebody(5999));
  peer_send(peer, "(see 5999 ((b) 20 60))");
  peer_pump(peer, 0.02);
  EXPECT_FALSE(agent_wait(agent, peer, 0)) << "ended at cycle 5999";
  peer_send(peer, "(see 6000 ((b) 20 60))");
  ASSERT_TRUE(agent_wait(agent, peer, 5));
  EXPECT_EQ(agent_exitcode(agent), 0);
  EXPECT_EQ(texts(peer, placed), (std::vector<std::string>{"(turn 60)", "(bye)"})) << "the plan's dash never left";
  EXPECT_EQ(agent_file(agent, "KickNeural1"), zeroweights(1350));
  EXPECT_EQ(agent_file(agent, "KickNeural2"), zeroweights(434));
  peer_close(peer);
}

}  // namespace
