// Faults around the real programs: a server that falls silent in mid-game,
// weight files that cannot be read, and eleven agents that end at the same
// moment in one working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "peer/peer.h"
#include "programs/e2e.h"

namespace {

constexpr int Lines1 = 1350;  // weights of the hidden layer
constexpr int Lines2 = 434;   // weights of the output layer

// Starts the program through the shell, so that `setup` runs in its working
// directory first (`cd` there elsewhere, make a directory of a weight file).
void startafter(AgentProcess& agent, const Peer& peer, const char* program, const std::string& setup,
                AgentOptions options = {}) {
  options.args = {"-c", setup + "\nexec \"$0\" 127.0.0.1 " + std::to_string(peer.port), program};
  agent_start(agent, "/bin/sh", peer, options);
}

// What a weight file must be after a save: `lines` lines, each a number with
// six decimals, one blank and the line end, at most 29 characters in all.
// Returns what is wrong with it, or an empty text.
std::string weightfault(const std::string& text, int lines) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line); n++) {
    const size_t point = line.find('.');
    const bool digits = point != std::string::npos && point > (line[0] == '-' ? 1u : 0u) &&
                        line.find_first_not_of("0123456789", line[0] == '-' ? 1 : 0) == point &&
                        line.size() == point + 8 && line.find_first_not_of("0123456789", point + 1) == point + 7 &&
                        line.back() == ' ';
    if (!digits || line.size() + 1 > 29) return "line " + std::to_string(n) + " reads \"" + line + "\"";
  }
  if (n != lines) return std::to_string(n) + " lines instead of " + std::to_string(lines);
  if (!text.empty() && text.back() != '\n') return "no line end after the last line";
  return "";
}

std::string readall(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A few seconds of the recorded game from its play_on on, as the server timed them.
std::vector<Step> play() {
  const std::vector<std::string> stream = fixturelines("stream-left-player.txt");
  const std::vector<std::string> part(stream.begin() + 63, stream.begin() + 110);
  return servertiming(part);
}

class Silence : public testing::TestWithParam<Program> {};

// The server stops sending in mid-game: the agent waits without spinning, and
// "quit" still saves both files whole.
TEST_P(Silence, AgentWaitsWithoutSpinningAndStillSavesOnQuit) {
  const Program& p = GetParam();
  Peer peer = peer_open();
  AgentProcess agent;
  ASSERT_TRUE(agent_register(agent, peer, p.path, p.reply));
  peer_pump(peer, 0.4);
  peer_play(peer, play());
  peer_pump(peer, 0.2);
  const size_t before = peer.sent.size();
  const double cpu = agent_cpu(agent);
  peer_pump(peer, 3.0);
  const double used = agent_cpu(agent) - cpu;
  EXPECT_LT(used, 0.3) << "CPU seconds over 3 s of silence";
  EXPECT_EQ(peer.sent.size(), before) << "sent during the silence: " << peer.sent.back().text;
  agent_type(agent, "quit\n");
  ASSERT_TRUE(agent_wait(agent, peer, 5));
  EXPECT_EQ(agent_exitcode(agent), 0);
  EXPECT_EQ(weightfault(agent_file(agent, "KickNeural1"), Lines1), "");
  EXPECT_EQ(weightfault(agent_file(agent, "KickNeural2"), Lines2), "");
  peer_close(peer);
}

INSTANTIATE_TEST_SUITE_P(Programs, Silence, testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

std::string garbage(size_t size) {
  std::string text(size, '\0');
  unsigned state = 12345;
  for (char& c : text) {
    state = state * 1103515245u + 12345u;
    c = char(state >> 16);
  }
  return text;
}

std::string manylines(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; i++) text += line;
  return text;
}

struct BrokenWeights {
  const char* name;
  const char* setup;  // shell commands run in the working directory first
  std::vector<std::pair<std::string, std::string>> files;
  bool directory;  // KickNeural1 is a directory: it stays one, and only KickNeural2 is saved
};

void PrintTo(const BrokenWeights& b, std::ostream* os) { *os << b.name; }

class Weights : public testing::TestWithParam<BrokenWeights> {};

// The agent starts and plays with weight files it cannot use, says on standard
// error which file it could not read (or write), and saves whole files on "quit".
TEST_P(Weights, AgentPlaysSaysWhatItCouldNotReadAndSavesWholeFiles) {
  const BrokenWeights& b = GetParam();
  Peer peer = peer_open();
  AgentProcess agent;
  AgentOptions options;
  options.files = b.files;
  startafter(agent, peer, TOVI_BIN, b.setup, options);
  ASSERT_TRUE(peer_waitinit(peer, 10));
  peer_reply(peer, "(init l 2 before_kick_off)");
  peer_pump(peer, 0.4);  // the placement
  const size_t placed = peer.sent.size();
  peer_play(peer, play());
  peer_pump(peer, 0.1);
  EXPECT_GT(peer.sent.size(), placed) << "sent no command in play";
  agent_type(agent, "quit\n");
  ASSERT_TRUE(agent_wait(agent, peer, 10));
  EXPECT_EQ(agent_exitcode(agent), 0);

  const std::string err = agent_stderr(agent);
  EXPECT_NE(err.find("KickNeural1"), std::string::npos) << "stderr: " << err;
  if (b.directory) {
    struct stat info;
    EXPECT_TRUE(stat((agent.root + "/work/KickNeural1").c_str(), &info) == 0 && S_ISDIR(info.st_mode));
    EXPECT_NE(err.find("KickNeural1: cannot write"), std::string::npos) << "stderr: " << err;
  } else {
    EXPECT_NE(err.find("KickNeural2"), std::string::npos) << "stderr: " << err;
    EXPECT_EQ(weightfault(agent_file(agent, "KickNeural1"), Lines1), "");
  }
  EXPECT_EQ(weightfault(agent_file(agent, "KickNeural2"), Lines2), "");
  peer_close(peer);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Weights,
    testing::Values(BrokenWeights{"Directory", "mkdir KickNeural1", {}, true},
                    BrokenWeights{"Empty", "", {{"KickNeural1", ""}, {"KickNeural2", ""}}, false},
                    BrokenWeights{"FarTooLong",
                                  "",
                                  {{"KickNeural1", manylines("0.250000 \n", 1000000)},
                                   {"KickNeural2", manylines("7", 1000000) + ".5 \n"}},
                                  false},
                    BrokenWeights{
                        "Garbage", "", {{"KickNeural1", garbage(70000)}, {"KickNeural2", garbage(5000)}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A layer of its own for agent `agent`: numbers that a float holds exactly and
// whose lines differ in length from one agent to the next, so a file pieced
// together from two agents' saves cannot pass for either.
std::string layerof(int agent, int lines) {
  std::string text;
  char line[64];
  double scale = 1;
  for (int i = 0; i < agent % 5; i++) scale *= 10;
  for (int n = 0; n < lines; n++) {
    std::snprintf(line, sizeof line, "%f \n", agent * scale + (n % 4) * 0.25);
    text += line;
  }
  return text;
}

void replacefile(const std::string& path, const std::string& text) {
  std::ofstream(path + ".new", std::ios::binary) << text;
  std::filesystem::rename(path + ".new", path);
}

bool isoneof(const std::string& text, const std::vector<std::string>& versions) {
  for (const std::string& v : versions)
    if (text == v) return true;
  return false;
}

// Eleven agents in one working directory, each started on weights of its own,
// are told "quit" at the same moment, round after round: each time each file
// is one agent's whole layer, no temporary file is left, and every agent
// loaded its files without a complaint.
TEST(SharedDirectory, ElevenAgentsSavingAtOnceLeaveWholeFiles) {
  constexpr int Agents = 11, Rounds = 8;
  char name[] = "/tmp/tovi-shared-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name;
  std::vector<std::string> versions1, versions2;
  for (int i = 1; i <= Agents; i++) {
    versions1.push_back(layerof(i, Lines1));
    versions2.push_back(layerof(i, Lines2));
  }
  for (int round = 0; round < Rounds; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Peer> peers;
    std::vector<std::unique_ptr<AgentProcess>> agents;
    for (int i = 0; i < Agents; i++) {
      // The agent has read its files once its init message is out.
      replacefile(dir + "/KickNeural1", versions1[i]);
      replacefile(dir + "/KickNeural2", versions2[i]);
      peers.push_back(peer_open());
      agents.push_back(std::make_unique<AgentProcess>());
      startafter(*agents[i], peers[i], TOVI_BIN, "cd '" + dir + "' || exit 125");
      ASSERT_TRUE(peer_waitinit(peers[i], 10));
      peer_reply(peers[i], "(init l " + std::to_string(i + 1) + " before_kick_off)");
    }
    for (int i = 0; i < Agents; i++) peer_pump(peers[i], 0.02);
    for (int i = 0; i < Agents; i++) agent_type(*agents[i], "quit\n");
    for (int i = 0; i < Agents; i++) {
      ASSERT_TRUE(agent_wait(*agents[i], peers[i], 10));
      EXPECT_EQ(agent_exitcode(*agents[i]), 0);
      EXPECT_EQ(agent_stderr(*agents[i]), "") << "agent " << i + 1;
      peer_close(peers[i]);
    }
    const std::string file1 = readall(dir + "/KickNeural1"), file2 = readall(dir + "/KickNeural2");
    EXPECT_EQ(weightfault(file1, Lines1), "");
    EXPECT_EQ(weightfault(file2, Lines2), "");
    EXPECT_TRUE(isoneof(file1, versions1)) << "KickNeural1 is no agent's whole layer";
    EXPECT_TRUE(isoneof(file2, versions2)) << "KickNeural2 is no agent's whole layer";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string file = entry.path().filename().string();
      EXPECT_TRUE(file == "KickNeural1" || file == "KickNeural2" || file == "Tovi.log") << "left behind: " << file;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
