// The team name from TOVI_TEAM: refused at start when the server would not
// take it, sent in the init message, and used to tell team mates from
// opponents in what the agent sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer/peer.h"
#include "programs/e2e.h"

namespace {

// Each test sets TOVI_TEAM through AgentOptions, starts the real programs against a loopback peer
// and follows the name through them. A bad name has to stop the start before it touches files or
// network, a good one has to appear unchanged in the init message and the progress line, and the
// last test feeds recorded visual messages to the goalie and reads from its console output whom it
// counts as a mate.
const char* const Rule = ": a team name is 1 to 15 letters, digits, '-' and '_'\n";

TEST(TeamName, BadNamesEndTheAgentBeforeAnythingIsSent) {
  // Positions count bytes from 1, and the first bad one is named: the two-byte letter in the fifth
  // row is reported by its 0xc3 at 2, and "to(vi)" by the opening bracket at 3. The name of 16
  // letters is one over the limit, and the one of 300 shows that the length is reported in full.
  struct {
    std::string name;
    std::string problem;
  } const cases[] = {
      {"", "is empty"},
      {"abcdefghijklmnop", "is 16 characters long"},
      {std::string(300, 'a'), "is 300 characters long"},
      {"tovi team", "has the character 0x20 at position 5"},
      {"t\xc3\xb6vi", "has the character 0xc3 at position 2"},
      {"tovi\"", "has the character 0x22 at position 5"},
      {"to(vi)", "has the character 0x28 at position 3"},
      {"tovi\n", "has the character 0x0a at position 5"},
      {"\x1b[2Jtovi", "has the character 0x1b at position 1"},
  };
  for (const Program& p : programs)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(p.name) + " \"" + c.name + "\"");
      Peer peer = peer_open();
      AgentProcess agent;
      AgentOptions options;
      options.team = c.name;
      // Opening the log for writing would empty it, so a log with text in it shows that the name
      // is checked first.
      options.files = {{p.log, "the log of the game before\n"}};
      agent_start(agent, p.path, peer, options);
      ASSERT_TRUE(agent_wait(agent, peer, 10));
      // Gives a datagram sent just before the exit time to be picked up, so that the check for an
      // empty peer.sent means something.
      peer_pump(peer, 0.05);
      EXPECT_EQ(agent_exitcode(agent), 1);
      EXPECT_EQ(agent_stderr(agent), std::string(p.name) + ": TOVI_TEAM " + c.problem + Rule);
      EXPECT_TRUE(peer.sent.empty());
      EXPECT_EQ(agent_stdout(agent), "");
      EXPECT_EQ(agent_file(agent, p.log), "the log of the game before\n");  // not emptied
      EXPECT_FALSE(agent_hasfile(agent, "KickNeural1"));
      peer_close(peer);
    }
}

TEST(TeamName, GoodNamesGoIntoTheInitMessageAndTheProgressLine) {
  // The edges of the rule: the full 15 characters, a single digit, and both punctuation marks
  // beside an upper-case letter, which must be sent as written.
  const char* const names[] = {"tovi2", "A-b_9", "abcdefghijklmno", "7"};
  for (const Program& p : programs)
    for (const char* name : names) {
      SCOPED_TRACE(std::string(p.name) + " " + name);
      Peer peer = peer_open();
      AgentProcess agent;
      AgentOptions options;
      options.team = name;
      ASSERT_TRUE(agent_register(agent, peer, p.path, p.reply, options));
      std::string init = p.init;
      // p.init holds the default name, so only its four letters are exchanged: "(init tovi(version
      // 6.02))" becomes "(init tovi2(version 6.02))".
      init.replace(init.find("tovi"), 4, name);
      EXPECT_EQ(peer.sent[0].text, init);
      peer_send(peer, sensebody(0));
      peer_pump(peer, 0.05);
      EXPECT_EQ(agent_quit(agent, peer), 0);
      EXPECT_NE(agent_stdout(agent).find(std::string(" team ") + name + " still working turn 0 \n"), std::string::npos);
      EXPECT_EQ(agent_stderr(agent).find("TOVI_TEAM"), std::string::npos);
      peer_close(peer);
    }
}

// The right goalie of team "opp" as the server saw it: a see with "opp" 6 and
// one with "tovi" 3, each shown with "pl" right after it.
TEST(TeamName, SeenPlayersAreToldApartByTheName) {
  const std::vector<std::string> stream = fixturelines("stream-right-goalie.txt");
  // The messages are picked by fixed index, so the size and the beginnings of both are asserted
  // first; a changed recording then stops here instead of testing the wrong lines.
  ASSERT_EQ(stream.size(), 822u);
  ASSERT_EQ(stream[41].substr(0, 7), "(see 7 ");
  ASSERT_NE(stream[41].find("((p \"opp\" 6) 33.1 5 "), std::string::npos);
  ASSERT_EQ(stream[514].substr(0, 9), "(see 224 ");
  ASSERT_NE(stream[514].find("((p \"tovi\" 3) 36.6 -38 "), std::string::npos);
  // As the agent holds them, in single precision.
  const std::string opp6 = " 6 turn:7 distance:33.099998 direction:5\n";
  // The turn is the cycle of the visual message. The text starts after the word for mate or
  // opponent, so each case can put either word before it.
  const std::string tovi3 = " 3 turn:224 distance:36.599998 direction:-38\n";
  // Unset means the default name, so "tovi" 3 is the mate; with "opp" the roles change over. The
  // names "op" and "oppo" show that the whole name must match, not a beginning of it: both players
  // are then opponents, and the mate column holds an Oppplayer line as well.
  struct {
    const char* label;
    std::optional<std::string> team;
    const char* wire;  // the opponents' name as the server writes it
    std::string mate, opponent;
  } const cases[] = {
      {"unset", std::nullopt, "opp", "Teamplayer" + tovi3, "Oppplayer" + opp6},
      {"opp", "opp", "opp", "Teamplayer" + opp6, "Oppplayer" + tovi3},
      {"Opp", "Opp", "Opp", "Teamplayer" + opp6, "Oppplayer" + tovi3},  // the agent reads its input lower-cased
      {"op", "op", "opp", "Oppplayer" + opp6, "Oppplayer" + tovi3},
      {"oppo", "oppo", "opp", "Oppplayer" + opp6, "Oppplayer" + tovi3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Peer peer = peer_open();
    AgentProcess agent;
    AgentOptions options;
    options.team = c.team;
    ASSERT_TRUE(agent_register(agent, peer, TOVIG_BIN, stream[0], options));
    for (std::string see : {stream[41], stream[514]}) {
      const std::string wire = std::string("\"") + c.wire + "\"";
      // The quotes belong to the pattern, hence the 5 characters replaced. Stepping over the new
      // text is what ends the loop: where the wire name is "opp" itself, searching again from the
      // same place would find it forever.
      for (size_t at = 0; (at = see.find("\"opp\"", at)) != std::string::npos; at += wire.size())
        see.replace(at, 5, wire);
      agent_showafter(agent, peer, see);
    }
    EXPECT_EQ(agent_quit(agent, peer), 0);
    // Read after the quit, when the program has ended and what it held in its output buffer is
    // written out.
    const std::string out = agent_stdout(agent);
    EXPECT_NE(out.find(c.mate), std::string::npos) << c.mate;
    EXPECT_NE(out.find(c.opponent), std::string::npos) << c.opponent;
    peer_close(peer);
  }
}

}  // namespace
