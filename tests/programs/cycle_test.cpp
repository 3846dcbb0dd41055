// The cycle as the server sees it: the progress line, the send slots after
// each body message, the "Missed slot" lines of a late agent, and the
// datagrams the agent must not take in.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "programs/e2e.h"

namespace {

int lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(Cycle, ProgressLineAtCycleZeroAndEveryHundred) {
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, TOVI_BIN, "(init l 7 before_kick_off)"));
  std::vector<std::string> script;
  for (int cycle : {0, 0, 0, 1, 99, 100, 101, 150, 199, 200, 5900, 6000}) script.push_back(sensebody(cycle));
  peer_play(peer, servertiming(script));
  peer_pump(peer, 0.02);
  ASSERT_EQ(agent_quit(agent, peer), 0);
  std::string progress;
  const std::string out = agent_stdout(agent);
  for (size_t at = out.find("Agent "); at != std::string::npos; at = out.find("Agent ", at + 1))
    progress += out.substr(at, out.find('\n', at) + 1 - at);
  std::string expected;
  for (int cycle : {0, 0, 0, 100, 200, 5900, 6000})
    expected += "Agent 7 team tovi still working turn " + std::to_string(cycle) + " \n";
  EXPECT_EQ(progress, expected);
  peer_close(peer);
}

TEST(Cycle, PlListsBallAndPlayersAsSeen) {
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, TOVI_BIN, "(init l 2 before_kick_off)"));
  peer_send(peer, "(see 0 ((f c) 3 0 0 0) ((b) 3 -4 0 0) ((p \"tovi\" 5) 6.7 38 -0 0 180 149) ((l r) 55.7 90))");
  peer_pump(peer, 0.05);
  agent_type(agent, "pl\n");
  peer_pump(peer, 0.05);
  ASSERT_EQ(agent_quit(agent, peer), 0);
  const std::string out = agent_stdout(agent);
  const size_t first = out.find("Ball turn:");
  ASSERT_NE(first, std::string::npos);
  const std::string list = out.substr(first, out.find("skriver fil1") - first);
  EXPECT_EQ(lines(list), 23);
  EXPECT_EQ(list.substr(0, list.find('\n') + 1), "Ball turn:0 distance:3.000000 direction:-4\n");
  EXPECT_NE(list.find("\nTeamplayer 5 turn:0 distance:6.700000 direction:38\n"), std::string::npos);
  EXPECT_NE(list.find("\nTeamplayer 1 turn:10 distance:0.000000 direction:0\nTeamplayer 2 "), std::string::npos);
  EXPECT_NE(list.find("\nOppplayer 11 turn:10 distance:0.000000 direction:0\n"), std::string::npos);
  peer_close(peer);
}

TEST(Cycle, GoalieEchoesEveryInputAsReceived) {
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, TOVIG_BIN, "(init r 1 before_kick_off)"));
  peer_send(peer, "(see 0 ((F) 1 2) ((B) 0.5 10))");
  peer_pump(peer, 0.05);
  ASSERT_EQ(agent_quit(agent, peer), 0);
  const std::string out = agent_stdout(agent);
  EXPECT_EQ(out.find("gfs "), out.find("gfs \n")) << "echoes an empty text before any input";
  EXPECT_NE(out.find("gfs (init r 1 before_kick_off)\n"), std::string::npos);
  EXPECT_EQ(count(out, "gfs (see 0 ((F) 1 2) ((B) 0.5 10))\n"), 1) << "once per pass, and no pass while idle";
  peer_close(peer);
}

class Idle : public testing::TestWithParam<Program> {};

// Before the first body message and after the third slot of a cycle nothing
// is due: the agent sleeps until input comes, without waking in between.
TEST_P(Idle, NoWakeUpWhileNoSlotIsDue) {
  const Program& p = GetParam();
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, p.path, p.reply));
  long before = agent_wakeups(agent);
  peer_pump(peer, 0.5);
  EXPECT_LE(agent_wakeups(agent) - before, 2) << "over 0.5 s before the first body message";
  peer_send(peer, sensebody(1));
  peer_pump(peer, 0.15);  // the three slots
  before = agent_wakeups(agent);
  peer_pump(peer, 0.5);
  EXPECT_LE(agent_wakeups(agent) - before, 2) << "over 0.5 s after the third slot";
  EXPECT_EQ(agent_quit(agent, peer), 0);
  peer_close(peer);
}

INSTANTIATE_TEST_SUITE_P(Programs, Idle, testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Cycle, NothingLeavesBeforeTheFirstBodyThenOnlyInSlots) {
  const std::vector<std::string> stream = fixturelines("stream-left-player.txt");
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, TOVI_BIN, "(init l 2 play_on)"));
  const size_t placed = peer.sent.size();
  // Visual messages only: the decisions queue their commands, nothing leaves.
  std::vector<std::string> sees;
  for (size_t i = 1; i < stream.size() && sees.size() < 4; i++)
    if (stream[i].rfind("(see", 0) == 0) sees.push_back(stream[i]);
  peer_play(peer, servertiming(sees));
  peer_pump(peer, 0.2);
  EXPECT_EQ(peer.sent.size(), placed) << texts(peer, placed)[0];
  // Then the game from after kick-off, at the server's timing.
  std::vector<std::string> play(stream.begin() + 38, stream.begin() + 100);
  peer_play(peer, servertiming(play));
  peer_pump(peer, 0.1);
  EXPECT_GT(peer.sent.size(), placed + 5) << "the field player acts in play";
  expectslots(peer, placed);
  EXPECT_EQ(agent_quit(agent, peer), 0);
  peer_close(peer);
}

// At 10 ms cycles every wait of the agent is a tenth as long: the placement
// at the init reply 15 ms apart, the commands of the game in the slots of
// the shorter cycle (the fillered ones in its third), the end after quit.
TEST(Cycle, ShortCycleScalesTheSlotsAndThePlacement) {
  const double cycle = 0.01;
  const std::vector<std::string> stream = fixturelines("stream-left-player.txt");
  Peer peer = peer_open();
  AgentProcess agent;
  AgentOptions options;
  options.cyclems = "10";
  ASSERT_TRUE(agent_register(agent, peer, TOVI_BIN, "(init l 2 play_on)", options));
  ASSERT_EQ(texts(peer, 1), (std::vector<std::string>{"(move -3 0)", "(turn -30)"}));
  const double pause = peer.sent[2].at - peer.sent[1].at;
  EXPECT_GE(pause, 0.015);
  EXPECT_LT(pause, 0.1) << "the pause of the 100 ms cycle";
  const size_t placed = peer.sent.size();
  std::vector<std::string> play(stream.begin() + 38, stream.end());
  peer_play(peer, servertiming(play, cycle));
  peer_pump(peer, 0.05);
  ASSERT_GT(peer.sent.size(), placed + 50) << "the field player acts in play";
  expectslots(peer, placed, cycle);
  int inslot[4] = {};
  for (size_t i = placed; i < peer.sent.size(); i++) inslot[slotof(peer.sent[i], cycle)]++;
  EXPECT_GT(inslot[3], int(peer.sent.size() - placed) / 2)
      << "slots 1 to 3: " << inslot[1] << " " << inslot[2] << " " << inslot[3];
  const double quit = peer_now(peer);
  EXPECT_EQ(agent_quit(agent, peer), 0);
  EXPECT_LT(peer_now(peer) - quit, 0.6) << "the reading after the goodbye lasts a tenth of its second";
  peer_close(peer);
}

TEST(Cycle, BadCycleLengthsEndTheAgentBeforeAnythingIsSent) {
  const char* const bad[] = {"",    "9",   "101", "0",    "1000",   "99999999999999999999", "10.5", "50ms", " 50",
                             "50 ", "+50", "-50", "0x20", "\x1b[2J"};
  for (const Program& p : programs)
    for (const char* value : bad) {
      SCOPED_TRACE(std::string(p.name) + " \"" + value + "\"");
      Peer peer = peer_open();
      AgentProcess agent;
      AgentOptions options;
      options.cyclems = value;
      options.files = {{p.log, "the log of the game before\n"}};
      agent_start(agent, p.path, peer, options);
      ASSERT_TRUE(agent_wait(agent, peer, 10));
      peer_pump(peer, 0.05);
      EXPECT_EQ(agent_exitcode(agent), 1);
      EXPECT_EQ(agent_stderr(agent), std::string(p.name) +
                                         ": TOVI_CYCLE_MS must be the length of one server cycle in whole "
                                         "milliseconds, 10 to 100\n");
      EXPECT_TRUE(peer.sent.empty());
      EXPECT_EQ(agent_stdout(agent), "");
      EXPECT_EQ(agent_file(agent, p.log), "the log of the game before\n");
      EXPECT_FALSE(agent_hasfile(agent, "KickNeural1"));
      peer_close(peer);
    }
  // The bounds and a leading zero are whole numbers in range.
  for (const char* value : {"10", "100", "050"}) {
    SCOPED_TRACE(value);
    Peer peer = peer_open();
    AgentProcess agent;
    AgentOptions options;
    options.cyclems = value;
    ASSERT_TRUE(agent_register(agent, peer, TOVI_BIN, "(init l 2 before_kick_off)", options));
    EXPECT_EQ(agent_quit(agent, peer), 0);
    EXPECT_EQ(agent_stderr(agent), "");
    peer_close(peer);
  }
}

TEST(Cycle, LateSlotsAreDroppedAndLogged) {
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, TOVI_BIN, "(init l 2 before_kick_off)"));
  for (int i = 0; i < 5; i++) {
    peer_send(peer, sensebody(0));
    peer_pump(peer, 0.1);
  }
  EXPECT_EQ(agent_file(agent, "Tovi.log"), "") << "on time, no slot is missed";
  // Held still from early in slot 2 until long after slot 3: both are late.
  peer_send(peer, sensebody(0));
  peer_pump(peer, 0.01);
  kill(agent.pid, SIGSTOP);
  peer_pump(peer, 0.2);
  kill(agent.pid, SIGCONT);
  peer_pump(peer, 0.05);
  std::string log = agent_file(agent, "Tovi.log");
  if (log.rfind("Missed slot 1\n", 0) == 0) log.erase(0, 14);  // a very busy machine
  EXPECT_EQ(log, "Missed slot 2\nMissed slot 3\n");
  EXPECT_EQ(agent_quit(agent, peer), 0);
  peer_close(peer);
}

// Agents of one team share their working directory and so the log: every
// line of each reaches it whole.
TEST(Cycle, SharedLogKeepsEveryLine) {
  Peer first = peer_open(), second = peer_open();
  AgentProcess a, b;
  ASSERT_TRUE(agent_register(a, first, TOVI_BIN, "(init l 2 before_kick_off)"));
  AgentOptions shared;
  shared.workdir = a.work;
  ASSERT_TRUE(agent_register(b, second, TOVI_BIN, "(init l 3 before_kick_off)", shared));
  peer_send(first, sensebody(0));
  peer_send(second, sensebody(0));
  peer_pump(first, 0.01);
  kill(a.pid, SIGSTOP);
  kill(b.pid, SIGSTOP);
  peer_pump(first, 0.2);
  kill(a.pid, SIGCONT);
  kill(b.pid, SIGCONT);
  peer_pump(first, 0.05);
  const std::string log = agent_file(a, "Tovi.log");
  EXPECT_EQ(count(log, "Missed slot 2\n"), 2) << log;
  EXPECT_EQ(count(log, "Missed slot 3\n"), 2) << log;
  EXPECT_EQ(lines(log) * 14, int(log.size())) << "torn lines";
  EXPECT_EQ(agent_quit(a, first), 0);
  EXPECT_EQ(agent_quit(b, second), 0);
  peer_close(first);
  peer_close(second);
}

// A body message before the last slot of a cycle starts a new cycle: the
// waiting entry leaves in its slot 1 and no slot counts as missed.
TEST(Cycle, EarlyBodyRestartsTheSlots) {
  const std::vector<std::string> expected{"(move -3 0)@1", "(turn -30)@1"};
  const auto scene = [&](int& late) {
    Peer peer = peer_open();
    peer.watchlate = true;
    AgentProcess agent;
    if (!agent_register(agent, peer, TOVI_BIN, "(init l 2 play_on)")) return std::vector<std::string>{"no init"};
    peer_send(peer, sensebody(10));
    peer_pump(peer, 0.1);
    const size_t before = peer.sent.size();
    peer_send(peer, "(hear 10 referee kick_in_l)");  // the move and the turn back, one a cycle
    std::vector<Step> fast;
    for (int i = 0; i < 12; i++) fast.push_back({0.05 * i, sensebody(11 + i)});
    peer_play(peer, fast);
    peer_pump(peer, 0.05);
    late = peer.late;
    EXPECT_EQ(agent_file(agent, "Tovi.log"), "");
    std::vector<std::string> got;
    for (size_t i = before; i < peer.sent.size(); i++)
      got.push_back(peer.sent[i].text + "@" + std::to_string(slotof(peer.sent[i])));
    EXPECT_EQ(agent_quit(agent, peer), 0);
    peer_close(peer);
    return got;
  };
  EXPECT_EQ(judged(expected, scene), expected);
}

TEST(Cycle, ForeignDatagramsAreDropped) {
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, TOVI_BIN, "(init l 2 before_kick_off)"));
  peer_sendforeign(peer, "(init r 9 play_on)");
  peer_sendforeign(peer, sensebody(100));
  peer_sendforeign(peer, "(see 100 ((b) 9.5 33))");
  peer_sendforeign(peer, "(hear 100 referee kick_in_l)");
  peer_pump(peer, 0.4);
  const size_t before = peer.sent.size();
  peer_send(peer, sensebody(1));
  peer_pump(peer, 0.05);
  agent_type(agent, "pl\n");
  peer_pump(peer, 0.05);
  ASSERT_EQ(agent_quit(agent, peer), 0);
  const std::string out = agent_stdout(agent);
  EXPECT_EQ(out.find("still working turn 100"), std::string::npos);
  EXPECT_NE(out.find("Ball turn:-1 distance:0.000000 direction:0\n"), std::string::npos);
  EXPECT_EQ(texts(peer, before), std::vector<std::string>{"(bye)"}) << "no placement for the foreign init or kick-in";
  for (const Sent& s : peer.sent) EXPECT_TRUE(&s == &peer.sent[0] || s.atplayerport) << s.text;
  peer_close(peer);
}

TEST(Cycle, OversizedDatagramsKeepTheirFirstBytes) {
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, TOVI_BIN, "(init l 2 before_kick_off)"));
  const size_t sizes[] = {2047, 2048, 65507};
  for (int i = 0; i < 3; i++) {
    std::string see = "(see " + std::to_string(5 + i) + " ((b) 1.5 " + std::to_string(20 + i) + ")";
    while (see.size() < sizes[i] - 1) see += " ((f c) 3 0)";
    see.resize(sizes[i] - 2);
    see += ")";  // with the NUL the peer adds, the datagram has the size wanted
    agent_showafter(agent, peer, see);
  }
  EXPECT_EQ(agent_quit(agent, peer), 0);
  const std::string out = agent_stdout(agent);
  for (int i = 0; i < 3; i++)
    EXPECT_NE(out.find("Ball turn:" + std::to_string(5 + i) + " distance:1.500000 direction:" + std::to_string(20 + i)),
              std::string::npos)
        << sizes[i];
  peer_close(peer);
}

// The peer times what it gets by when it arrived, not by when the peer came to
// read it: a peer held back on a busy machine still puts an answer sent at
// once into the first slot of its cycle, and a datagram sent before a body
// message into the cycle before. An agent held back is told by its socket.
TEST(Peer, TimesEachDatagramByItsArrival) {
  Peer peer = peer_open();
  const int standin = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto sendport = [&](int port, const std::string& text) {
    to.sin_port = htons(uint16_t(port));
    sendto(standin, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  };
  sendport(peer.port, "(init tovi)");
  ASSERT_TRUE(peer_waitinit(peer, 1));
  sockaddr_in player{};
  socklen_t len = sizeof player;
  getsockname(peer.playerfd, reinterpret_cast<sockaddr*>(&player), &len);
  const int playerport = ntohs(player.sin_port);

  sendport(playerport, "(turn 1)");
  usleep(5000);
  peer_send(peer, sensebody(1));
  char body[512];
  pollfd ready{standin, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 1000), 1);
  ASSERT_GT(recv(standin, body, sizeof body, 0), 0);
  sendport(playerport, "(dash 1)");
  usleep(50000);  // the peer is late to read
  peer_pump(peer, 0);
  ASSERT_EQ(texts(peer, 1), (std::vector<std::string>{"(turn 1)", "(dash 1)"}));
  EXPECT_EQ(peer.sent[1].bodies, 0) << "sent before the body message";
  EXPECT_EQ(peer.sent[2].bodies, 1);
  EXPECT_EQ(slotof(peer.sent[2]), 1) << peer.sent[2].sincebody << " s after the body";
  // A body message left unread for more than 5 ms: the agent was held back.
  EXPECT_EQ(peer.late, 0);
  peer.watchlate = true;
  peer_play(peer, {{0, sensebody(2)}, {0.01, "(see 2)"}});
  EXPECT_EQ(peer.late, 1);
  close(standin);
  peer_close(peer);
}

}  // namespace
