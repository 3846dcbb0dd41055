// Both programs from start to end against the loopback peer: registration,
// the command line, the reply port, the console, the weight files on "quit",
// and the ways a start can go wrong.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>

#include "peer/peer.h"
#include "programs/e2e.h"

namespace {

// Builds the text of a weight file, one "%f" number per line, centred on zero: weights(1350,
// 0.001234) starts at (0 - 675) * 0.001234, printed as "-0.832950 ". Keep steps to six decimals,
// or the printing rounds them. With a negative step the middle line is "-0.000000", so the sign of
// zero has to survive loading and saving too.
std::string weights(int lines, double step) {
  std::string text;
  char line[64];
  for (int n = 0; n < lines; n++) {
    snprintf(line, sizeof line, "%f \n", (n - lines / 2) * step);
    text += line;
  }
  return text;
}

// Each TEST_P below runs once for every entry of `programs`, handed in by the suite instantiation
// further down.
class Programs : public testing::TestWithParam<Program> {};

TEST_P(Programs, RegisterFirstAndAnswerFromTheReplyPort) {
  const Program& p = GetParam();
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, p.path, p.reply));
  EXPECT_EQ(peer.sent[0].text, p.init);
  EXPECT_FALSE(peer.sent[0].atplayerport);
  peer_pump(peer, 0.5);  // the placement at the init reply
  peer_send(peer, sensebody(0));
  peer_pump(peer, 0.05);
  EXPECT_EQ(agent_quit(agent, peer), 0);
  // Stops here if nothing followed the registration, since the loop below would then pass without
  // checking a message.
  ASSERT_GT(peer.sent.size(), 1u) << "nothing sent after the init reply";
  for (size_t i = 1; i < peer.sent.size(); i++) EXPECT_TRUE(peer.sent[i].atplayerport) << peer.sent[i].text;
  peer_close(peer);
}

TEST_P(Programs, QuitSavesTheNetworkExactlyAsLoaded) {
  const Program& p = GetParam();
  // The two layers differ in length and step, so a mix-up between the files shows in the
  // comparison.
  const std::string layer1 = weights(1350, 0.001234), layer2 = weights(434, -0.25);
  Peer peer = peer_open();
  AgentProcess agent;
  AgentOptions options;
  options.files = {{"KickNeural1", layer1}, {"KickNeural2", layer2}};
  ASSERT_TRUE(agent_register(agent, peer, p.path, p.reply, options));
  EXPECT_EQ(agent_quit(agent, peer), 0);
  EXPECT_EQ(agent_file(agent, "KickNeural1"), layer1);
  EXPECT_EQ(agent_file(agent, "KickNeural2"), layer2);
  const std::string out = agent_stdout(agent);
  // The accented letters are single Latin-1 bytes, so the same text in UTF-8 would not match.
  EXPECT_NE(out.find("laddar n\xe4tverket1\n\xf6ppnat fil1 f\xf6r l\xe4ssning\n"
                     "laddar n\xe4tverket2\n\xf6ppnat fil2 f\xf6r l\xe4ssning\n"),
            std::string::npos);
  // The tail is 26 bytes, two lines of 13 with their newlines, so nothing may be printed after the
  // second save message.
  EXPECT_EQ(out.substr(out.size() - 26), "skriver fil1\nskriver fil2\n");
  peer_close(peer);
}

TEST_P(Programs, QuitWithoutWeightFilesWritesZeros) {
  const Program& p = GetParam();
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, p.path, p.reply));
  EXPECT_EQ(agent_quit(agent, peer), 0);
  EXPECT_EQ(agent_file(agent, "KickNeural1"), zeroweights(1350));
  EXPECT_EQ(agent_file(agent, "KickNeural2"), zeroweights(434));
  EXPECT_EQ(agent_file(agent, p.log), "");
  peer_close(peer);
}

// The end says goodbye once both files are saved, then reads what the server
// still sends for a second, answering nothing, before it closes and exits.
TEST_P(Programs, QuitSaysByeOnceSavedAndReadsASecondBeforeItEnds) {
  const Program& p = GetParam();
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, p.path, p.reply));
  peer_send(peer, sensebody(0));
  peer_pump(peer, 0.05);
  const size_t before = peer.sent.size();
  const double quit = peer_now(peer);  // read before the agent can see it
  // Types the command itself instead of calling agent_quit, because the test has to look between
  // the goodbye and the exit.
  agent_type(agent, "quit\n");
  while (peer.sent.size() == before && peer_now(peer) < quit + 1.5) peer_pump(peer, 0.001);
  ASSERT_EQ(texts(peer, before), std::vector<std::string>{"(bye)"});
  EXPECT_TRUE(peer.sent.back().atplayerport);
  // Read as soon as the goodbye is seen, after pumping in steps of a millisecond, so a file still
  // unsaved at that moment is caught.
  EXPECT_EQ(agent_file(agent, "KickNeural1"), zeroweights(1350)) << "the goodbye came before the save";
  EXPECT_EQ(agent_file(agent, "KickNeural2"), zeroweights(434));
  // Six rounds of 0.1 s fill about 0.6 s of the second with messages that must stay unanswered.
  for (int cycle = 1; cycle <= 6; cycle++) {
    peer_send(peer, sensebody(cycle));
    peer_send(peer, "(see " + std::to_string(cycle) + " ((b) 0.5 0))");
    peer_pump(peer, 0.1);
  }
  // Judged only while the second is surely not over: a busy machine may have
  // held the peer back that long.
  const bool closed = agent_wait(agent, peer, 0);
  // The clock is read after the poll above, so a time still below quit + 1 proves that the poll
  // fell inside the second too.
  if (peer_now(peer) < quit + 1) {
    EXPECT_FALSE(closed) << "closed before the second was over";
  }
  // Waits for what is left of 1.5 s since the command, not for a fresh 1.5 s: if 0.7 s have
  // passed, 0.8 s remain.
  ASSERT_TRUE(agent_wait(agent, peer, quit + 1.5 - peer_now(peer))) << "still there 1.5 s after quit";
  EXPECT_EQ(agent_exitcode(agent), 0);
  EXPECT_EQ(texts(peer, before), std::vector<std::string>{"(bye)"}) << "only the goodbye after quit";
  peer_close(peer);
}

// A refused init is named once on standard error (odd bytes by their codes);
// the agent waits on as before and ends in order on "quit".
TEST_P(Programs, RefusalIsNamedOnceOnStandardError) {
  const Program& p = GetParam();
  Peer peer = peer_open();
  AgentProcess agent;
  agent_start(agent, p.path, peer);
  ASSERT_TRUE(peer_waitinit(peer, 10));
  // The raw byte 1 sent here is expected below as the four characters \x01, hence the doubled
  // backslash there.
  peer_reply(peer, "(error no_more_player_or_goalie_or_illegal_client_version\x01)");
  // A second refusal with another text: the exact comparison of standard error below fails if it
  // adds a line.
  peer_reply(peer, "(error no_more_team)");
  peer_pump(peer, 0.2);
  EXPECT_EQ(agent_stderr(agent), std::string(p.name) +
                                     ": the server refused the player: "
                                     "(error no_more_player_or_goalie_or_illegal_client_version\\x01)\n");
  EXPECT_EQ(agent_quit(agent, peer), 0);
  peer_close(peer);
}

TEST_P(Programs, HostNotFoundEndsWithALineOnStandardError) {
  const Program& p = GetParam();
  Peer peer = peer_open();
  AgentProcess agent;
  AgentOptions options;
  // The top-level name "invalid" is reserved and does not resolve, so the lookup fails whatever
  // hosts the network has.
  options.args = {"no.such.host.invalid", "6000"};
  agent_start(agent, p.path, peer, options);
  ASSERT_TRUE(agent_wait(agent, peer, 10));
  EXPECT_EQ(agent_exitcode(agent), 1);
  EXPECT_EQ(agent_stderr(agent), std::string(p.name) + ": cannot find the server's host: no.such.host.invalid\n");
  // A failed start leaves a log file behind but no saved weights, and nothing reaches the peer.
  EXPECT_TRUE(agent_hasfile(agent, p.log));
  EXPECT_FALSE(agent_hasfile(agent, "KickNeural1"));
  EXPECT_TRUE(peer.sent.empty());
  peer_close(peer);
}

TEST_P(Programs, ReadOnlyDirectoryPlaysOnWithoutALog) {
  const Program& p = GetParam();
  Peer peer = peer_open();
  AgentProcess agent;
  AgentOptions options;
  options.readonlydir = true;
  ASSERT_TRUE(agent_register(agent, peer, p.path, p.reply, options));
  for (int cycle = 0; cycle < 3; cycle++) {
    peer_send(peer, sensebody(cycle));
    peer_pump(peer, 0.1);
  }
  EXPECT_EQ(agent_quit(agent, peer), 0);
  EXPECT_FALSE(agent_hasfile(agent, p.log));
  const std::string err = agent_stderr(agent);
  // Compares the first line alone, newline included, so further messages may follow. Without a
  // newline, find gives npos, npos + 1 wraps to 0, and the empty string fails the comparison.
  EXPECT_EQ(err.substr(0, err.find('\n') + 1), std::string(p.name) + ": cannot create the log file " + p.log +
                                                   ": Permission denied; playing on without a log\n");
  EXPECT_NE(agent_stdout(agent).find("still working turn 0 \n"), std::string::npos);
  peer_close(peer);
}

TEST_P(Programs, StandardOutputWithoutReaderKeepsPlayingAndSaves) {
  const Program& p = GetParam();
  Peer peer = peer_open();
  AgentProcess agent;
  AgentOptions options;
  // On POSIX systems a write to a pipe without a reader raises SIGPIPE, which by default ends the
  // process; the agent has to live through that, play on and save.
  options.stdoutbroken = true;
  ASSERT_TRUE(agent_register(agent, peer, p.path, p.reply, options));
  for (int i = 0; i < 20; i++) agent_type(agent, "pl\n");  // more than a stdio buffer
  peer_send(peer, sensebody(0));
  peer_pump(peer, 0.1);
  // Taken after the first sense body has had its time, so that the comparison below sees just the
  // placement.
  const size_t before = peer.sent.size();
  peer_send(peer, "(hear 0 referee kick_in_l)");  // queues the move back to the kick-off place
  for (int i = 0; i < 3; i++) {
    peer_send(peer, sensebody(0));
    peer_pump(peer, 0.1);
  }
  EXPECT_FALSE(agent_wait(agent, peer, 0)) << "ended early";
  // These match numbers 2 and 1 in the table of tests/setplay/formation_test.cpp; the closing
  // (turn 180) is what that test expects for side 1.
  const std::vector<std::string> place = p.name == std::string("Tovi")
                                             ? std::vector<std::string>{"(move -3 0)", "(turn -30)"}
                                             : std::vector<std::string>{"(move -50 0)", "(turn 0)", "(turn 180)"};
  EXPECT_EQ(texts(peer, before), place);
  EXPECT_EQ(agent_quit(agent, peer), 0);
  EXPECT_EQ(agent_file(agent, "KickNeural2"), zeroweights(434));
  peer_close(peer);
}

// The name function puts the program's name in the test name instead of an index. googletest needs
// such names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Both, Programs, testing::ValuesIn(programs),
                         [](const testing::TestParamInfo<Program>& info) { return info.param.name; });

// The command line: host and port, host alone, or the defaults.
TEST(CommandLine, HostAndPortOrTheDefaults) {
  Peer fixed = peer_open(6000);
  if (fixed.mainfd < 0) GTEST_SKIP() << "port 6000 is taken on this machine";
  Peer free = peer_open();
  // Each case names the peer that must hear the init. With free.port at 40000, "40000x1" reads as
  // 40000, and 105536 becomes 105536 - 65536 = 40000. With a third argument the agent is expected
  // at port 6000, whatever port was given.
  struct {
    std::vector<std::string> args;
    Peer* reached;
  } const cases[] = {
      {{"127.0.0.1", std::to_string(free.port)}, &free},
      {{"localhost", std::to_string(free.port)}, &free},
      {{"127.0.0.1"}, &fixed},
      {{"127.0.0.1", std::to_string(free.port), "extra"}, &fixed},
      {{"127.0.0.1", std::to_string(free.port) + "x1"}, &free},   // the leading digits
      {{"127.0.0.1", std::to_string(free.port + 65536)}, &free},  // kept in 16 bits
  };
  for (const auto& c : cases) {
    // Both peers serve all the cases; without this reset an earlier registration would end the
    // wait below at once.
    fixed.registered = free.registered = false;
    fixed.sent.clear();
    free.sent.clear();
    AgentProcess agent;
    AgentOptions options;
    options.args = c.args;
    agent_start(agent, TOVI_BIN, free, options);
    // Pumps both peers in turn for up to 5 s, so an agent that goes to the wrong one fails the
    // check below instead of hanging the test.
    for (double end = peer_now(free) + 5; !c.reached->registered && peer_now(free) < end;) {
      peer_pump(fixed, 0.001);
      peer_pump(free, 0.001);
    }
    ASSERT_TRUE(c.reached->registered) << c.args[0] << " " << c.args.size();
    EXPECT_EQ(c.reached->sent[0].text, FieldInit);
  }
  peer_close(fixed);
  peer_close(free);
}

// A port that is no number is port 0, to which nothing can be sent.
TEST(CommandLine, PortWithoutDigitsFailsToSend) {
  Peer peer = peer_open();
  AgentProcess agent;
  AgentOptions options;
  options.args = {"127.0.0.1", "abc"};
  agent_start(agent, TOVI_BIN, peer, options);
  ASSERT_TRUE(agent_wait(agent, peer, 10));
  EXPECT_EQ(agent_exitcode(agent), 1);
  const std::string err = agent_stderr(agent);  // after what the weight loader had to say
  // Picks the last line: the search starts at size - 2 to step over the final newline. With a
  // single line rfind gives npos, npos + 1 is 0, and the whole text is compared.
  EXPECT_EQ(err.substr(err.rfind('\n', err.size() - 2) + 1),
            "Tovi: cannot send \"(init tovi(version 6.02))\" to the server: Invalid argument\n");
  peer_close(peer);
}

}  // namespace
