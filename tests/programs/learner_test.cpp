// The learner chosen by TOVI_LEARNER: bad settings refused at start, and the
// bandit's log (settings, exploration kicks) and its verdict on a goal.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "peer/peer.h"
#include "programs/e2e.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The agent is started without the init handshake, since it must exit with code 1 before its own
// init message goes out. Both programs run every case because each puts its own name before the
// problem and has its own log.
TEST(ChosenLearner, BadSettingsEndTheAgentBeforeAnythingIsWrittenOrSent) {
  struct {
    Settings env;
    // Compared with the whole of standard error, after the program's name and ": ", so a second
    // complaint fails the test too. The last seed has 20 digits, one over the limit; "nan" is
    // there because it compares false with both bounds.
    const char* problem;
  } const cases[] = {
      {{{"TOVI_LEARNER", "Bandit"}}, "TOVI_LEARNER must be greedy or bandit"},
      {{{"TOVI_LEARNER", ""}}, "TOVI_LEARNER must be greedy or bandit"},
      {{{"TOVI_LEARNER", "bandit"}, {"TOVI_EPSILON", "1.5"}}, "TOVI_EPSILON must be a number from 0 to 1"},
      {{{"TOVI_LEARNER", "bandit"}, {"TOVI_EPSILON", "nan"}}, "TOVI_EPSILON must be a number from 0 to 1"},
      {{{"TOVI_LEARNER", "bandit"}, {"TOVI_RATE", "0.3x"}}, "TOVI_RATE must be a number from 0 to 100"},
      {{{"TOVI_LEARNER", "bandit"}, {"TOVI_SEED", "-1"}}, "TOVI_SEED must be a whole number of 1 to 19 digits"},
      {{{"TOVI_LEARNER", "bandit"}, {"TOVI_SEED", "12345678901234567890"}},
       "TOVI_SEED must be a whole number of 1 to 19 digits"},
  };
  for (const Program& p : programs)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(p.name) + " " + c.problem);
      Peer peer = peer_open();
      AgentProcess agent;
      AgentOptions options;
      options.learner = c.env;
      // A log planted beforehand shows whether a refused start truncates it or appends to it.
      options.files = {{p.log, "the log of the game before\n"}};
      agent_start(agent, p.path, peer, options);
      ASSERT_TRUE(agent_wait(agent, peer, 10));
      // The process is already gone here; the extra wait lets a datagram it sent just before
      // exiting still be counted.
      peer_pump(peer, 0.05);
      EXPECT_EQ(agent_exitcode(agent), 1);
      EXPECT_EQ(agent_stderr(agent), std::string(p.name) + ": " + c.problem + "\n");
      EXPECT_TRUE(peer.sent.empty());
      EXPECT_EQ(agent_file(agent, p.log), "the log of the game before\n");
      peer_close(peer);
    }
}

// A kick at cycle 30, then a goal announced at cycle 32: the bandit judges
// the kick by it (three steps), the greedy rule does not.
TEST(ChosenLearner, TheBanditLogsItsSettingsAndExplorationAndAGoalJudgesThePendingKick) {
  struct {
    const char* name;
    Settings env;
    // The init reply puts the agent on side l, so goal_l_1 makes the kick good and goal_r_1 makes
    // it bad.
    const char* goal;
    // Epsilon 0 leaves no explore line, while epsilon 1 must give one, with a kick from 1 to 14.
    // Without TOVI_SEED the pattern accepts any digits as the seed.
    const char* log;  // a regular expression
  } const cases[] = {
      {"greedy", {}, "goal_l_1", ""},
      {"greedy named", {{"TOVI_LEARNER", "greedy"}}, "goal_l_1", ""},
      {"bandit, goal for",
       {{"TOVI_LEARNER", "bandit"}, {"TOVI_EPSILON", "0"}, {"TOVI_SEED", "5"}},
       "goal_l_1",
       "bandit learner: epsilon 0 rate 0\\.3 seed 5\ngood kick3 Turn 32\n"},
      {"bandit, own goal",
       {{"TOVI_LEARNER", "bandit"}, {"TOVI_EPSILON", "0"}, {"TOVI_RATE", "0.5"}, {"TOVI_SEED", "5"}},
       "goal_r_1",
       "bandit learner: epsilon 0 rate 0\\.5 seed 5\nbad kick3 Turn 32\n"},
      {"bandit, exploring",
       {{"TOVI_LEARNER", "bandit"}, {"TOVI_EPSILON", "1"}},
       "goal_l_1",
       "bandit learner: epsilon 1 rate 0\\.3 seed [0-9]+\nexplore kick ([1-9]|1[0-4]) Turn 30\ngood kick3 Turn 32\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer = peer_open();
    AgentProcess agent;
    AgentOptions options;
    options.learner = c.env;
    ASSERT_TRUE(agent_register(agent, peer, TOVI_BIN, "(init l 2 play_on)", options));
    const size_t before = peer.sent.size();
    const int bodies = peer.bodies;
    const std::string goal = std::string("(hear 32 referee ") + c.goal + ")";
    // Only the see of cycle 30 shows the ball, close enough to kick. The goal comes 5 ms after
    // body 32 and before that cycle's see.
    peer_play(peer, {{0, sensebody(30)},
                     {0.01, "(see 30 ((b) 0.5 0))"},
                     {0.1, sensebody(31)},
                     {0.2, sensebody(32)},
                     {0.205, goal},
                     {0.21, "(see 32 ((f c) 10 0))"},
                     {0.3, sensebody(33)},
                     {0.31, "(see 33 ((f c) 10 0))"}});
    peer_pump(peer, 0.1);
    const std::vector<std::string> sent = landed(peer, before, bodies);
    ASSERT_FALSE(sent.empty());
    // Searching from position 0 makes this a prefix test: the kick's numbers and its slot are not
    // judged.
    EXPECT_EQ(sent[0].rfind("(kick ", 0), 0u) << sent[0];
    EXPECT_EQ(agent_quit(agent, peer), 0);
    const std::string log = agent_file(agent, "Tovi.log");
    // The pattern must cover the whole log, so an extra line fails as well as a missing one.
    EXPECT_TRUE(std::regex_match(log, std::regex(c.log))) << log;
    peer_close(peer);
  }
}

}  // namespace
