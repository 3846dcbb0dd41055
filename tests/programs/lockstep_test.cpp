// An agent on the lockstep clock at its edges: bad clock settings end it
// before anything is written or sent, a server without a clock ends it, and
// a clock that goes leaves it on the wall clock, where "quit" ends it in order.
#include <gtest/gtest.h>

#include <string>

#include "programs/e2e.h"

namespace {

TEST(Lockstep, BadClockSettingsEndTheAgentBeforeAnythingIsSent) {
  struct Case {
    const char* clock;
    const char* order;  // nullptr: unset
    const char* says;
  };
  const Case cases[] = {
      {"", nullptr, "TOVI_CLOCK must be wall or lockstep"},
      {"Lockstep", nullptr, "TOVI_CLOCK must be wall or lockstep"},
      {"lockstep ", nullptr, "TOVI_CLOCK must be wall or lockstep"},
      {"lockstep", "", "TOVI_CLOCK_ORDER must be a whole number, 0 to 9999"},
      {"lockstep", "-1", "TOVI_CLOCK_ORDER must be a whole number, 0 to 9999"},
      {"lockstep", "10000", "TOVI_CLOCK_ORDER must be a whole number, 0 to 9999"},
      {"lockstep", "3x", "TOVI_CLOCK_ORDER must be a whole number, 0 to 9999"},
  };
  const Program& p = programs[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.clock + "\" \"" + (c.order ? c.order : "unset") + "\"");
    Peer peer = peer_open(0, true);
    AgentProcess agent;
    AgentOptions options;
    options.clock = c.clock;
    if (c.order) options.clockorder = c.order;
    options.files = {{p.log, "the log of the game before\n"}};
    agent_start(agent, p.path, peer, options);
    ASSERT_TRUE(agent_wait(agent, peer, 10));
    EXPECT_EQ(agent_exitcode(agent), 1);
    EXPECT_EQ(agent_stderr(agent), std::string(p.name) + ": " + c.says + "\n");
    EXPECT_TRUE(peer.sent.empty());
    EXPECT_EQ(peer.waiter.state, Peer::Waiter::Unknown);
    EXPECT_EQ(agent_file(agent, p.log), "the log of the game before\n");
    peer_close(peer);
  }
}

TEST(Lockstep, AServerWithoutAClockEndsTheAgent) {
  Peer peer = peer_open();  // nothing at the port + 1
  AgentProcess agent;
  AgentOptions options;
  options.clock = "lockstep";
  agent_start(agent, programs[0].path, peer, options);
  ASSERT_TRUE(agent_wait(agent, peer, 10));
  EXPECT_EQ(agent_exitcode(agent), 1);
  EXPECT_EQ(agent_stderr(agent),
            "Tovi: TOVI_CLOCK is lockstep, but no lockstep clock answers at the server's port + 1\n");
  EXPECT_TRUE(peer.sent.empty());
}

TEST(Lockstep, AClockThatGoesLeavesTheAgentOnTheWallClock) {
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    Peer peer = peer_open(0, true);
    AgentProcess agent;
    AgentOptions options;
    options.clock = "lockstep";
    ASSERT_TRUE(agent_register(agent, peer, p.path, p.reply, options));
    peer_play(peer, servertiming({sensebody(1), sensebody(2)}));
    ASSERT_EQ(peer.waiter.state, Peer::Waiter::Waiting);
    close(peer.clockfd);  // the server has ended
    peer.clockfd = -1;
    peer.lockstep = false;
    // Its next word to the clock (a second on) is refused; then "quit" ends it in order.
    peer_pump(peer, 1.5);
    EXPECT_EQ(agent_quit(agent, peer), 0);
    EXPECT_EQ(agent_stderr(agent),
              std::string(p.name) + ": the server's lockstep clock has gone; on the wall clock from here\n");
    EXPECT_EQ(texts(peer).back(), "(bye)");
    EXPECT_TRUE(agent_hasfile(agent, "KickNeural1") && agent_hasfile(agent, "KickNeural2"));
  }
}

}  // namespace
