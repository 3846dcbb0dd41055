// The two recorded streams of the official server replayed through the real
// programs at the server's pace, side by side: every datagram (cycle, slot,
// text), the log, the weights and the standard output must be those recorded
// in tests/fixtures/replay/ (how they were made is told there).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/e2e.h"

namespace {

struct Recording {
  const char* name;
  const char* stream;
  const char* path;
  const char* log;
};

const Recording replays[] = {{"field-player", "stream-left-player.txt", TOVI_BIN, "Tovi.log"},
                             {"goalie", "stream-right-goalie.txt", TOVIG_BIN, "ToviG.log"}};

std::string digest(const std::string& text) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a, 64 bits
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

int linecount(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

// Standard output with each run of one repeated line kept once: the goalie
// echoes its latest input on every pass of its loop, and how many passes an
// idle moment takes is the loop's own affair.
std::string collapsed(const std::string& text) {
  std::string out, previous;
  std::istringstream in(text);
  bool first = true;
  for (std::string line; std::getline(in, line); first = false) {
    if (!first && line == previous) continue;
    out += line + '\n';
    previous = line;
  }
  return out;
}

// Plays the stream and writes down what the program did: each datagram as
// "BODIES.SLOT TEXT" (BODIES the body messages sent before it, SLOT 0 before the
// first), or as "~ TEXT" when the peer or the agent was held back in its cycle
// or the one before (its slot is then the machine's, not the program's), then
// the log, then digests of the weight files and of standard output.
std::string play(const Recording& r, std::string& stdoutcollapsed, int& late, bool lockstep) {
  const std::vector<std::string> stream = fixturelines(r.stream);
  if (stream.size() < 2) return "no stream " + std::string(r.stream) + "\n";
  Peer peer = peer_open(0, lockstep);
  AgentProcess agent;
  AgentOptions options;
  if (lockstep) options.clock = "lockstep";
  if (!agent_register(agent, peer, r.path, stream[0], options)) return "did not register\n";
  // On the lockstep clock nothing is held back: the machine's time is not the game's.
  peer.watchlate = !lockstep;
  peer.watchpid = agent.pid;
  peer_play(peer, servertiming(std::vector<std::string>(stream.begin() + 1, stream.end())));
  peer_pump(peer, 0.1);
  const int exit = agent_quit(agent, peer);
  peer_close(peer);
  late = peer.late;

  const auto& disturbed = peer.disturbed;
  auto held = [&](int cycle) { return std::find(disturbed.begin(), disturbed.end(), cycle) != disturbed.end(); };
  std::string record = "datagrams\n";
  for (const Sent& s : peer.sent)
    record += (held(s.bodies) || held(s.bodies - 1)
                   ? "~"
                   : std::to_string(s.bodies) + "." + std::to_string(s.bodies ? slotof(s) : 0)) +
              " " + s.text + "\n";
  record += "log\n" + agent_file(agent, r.log);
  stdoutcollapsed = collapsed(agent_stdout(agent));
  for (const char* file : {"KickNeural1", "KickNeural2"}) {
    const std::string text = agent_file(agent, file);
    record += std::string(file) + " " + digest(text) + " " + std::to_string(linecount(text)) + " lines\n";
  }
  record += "stdout " + digest(stdoutcollapsed) + " " + std::to_string(linecount(stdoutcollapsed)) + " lines\n";
  record += "exit " + std::to_string(exit) + "\n";
  return record;
}

std::string readfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether a line of this run is the recorded one: "~ TEXT" stands for any
// cycle and slot.
bool sameline(const std::string& expected, const std::string& actual) {
  if (actual.rfind("~ ", 0) != 0) return expected == actual;
  const size_t space = expected.find(' ');
  return space != std::string::npos && expected.compare(space + 1, std::string::npos, actual, 2) == 0;
}

// The first line where the two differ, numbered from 1.
std::string firstdifference(const std::string& expected, const std::string& actual) {
  std::istringstream e(expected), a(actual);
  std::string le, la;
  for (int n = 1;; n++) {
    const bool me = bool(std::getline(e, le)), ma = bool(std::getline(a, la));
    if (!me && !ma) return "";
    if (me != ma || !sameline(le, la))
      return "line " + std::to_string(n) + ": expected \"" + (me ? le : "<end>") + "\", got \"" + (ma ? la : "<end>") +
             "\"";
  }
}

// On the wall clock at the server's pace, and on the lockstep clock (the
// peer keeping it) as fast as the agent goes: the same record.
class Replay : public testing::TestWithParam<bool> {};

TEST_P(Replay, RecordedStreamsGiveTheRecordedDatagramsLogWeightsAndOutput) {
  const bool lockstep = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  // A sanitizer build on a busy machine falls behind the server's pace and so
  // plays otherwise; the lockstep replay runs the same paths here exactly.
  if (!lockstep) GTEST_SKIP() << "the wall-clock replay runs in the plain build";
#endif
  std::string records[2], outputs[2], expected[2];
  for (int i = 0; i < 2; i++) expected[i] = readfile(std::string(TOVI_REPLAYS) + "/" + replays[i].name + ".txt");
  // A program is played again (three tries at most) while it did otherwise in
  // a try in which it or its peer was held back: a missed slot is the machine's.
  bool settled[2] = {false, false};
  for (int attempt = 0; attempt < 3 && !(settled[0] && settled[1]); attempt++) {
    auto replay = [&](int i) {
      if (settled[i]) return;
      int late = 0;
      records[i] = play(replays[i], outputs[i], late, lockstep);
      settled[i] = !late || firstdifference(expected[i], records[i]).empty();
    };
    std::thread others([&] { replay(1); });  // both at once: half the time, and each its own peer
    replay(0);
    others.join();
  }
  for (int i = 0; i < 2; i++) {
    const Recording& r = replays[i];
    // What this run gave, beside the build, to compare or to record anew.
    const std::string actual = std::string(lockstep ? "replay-lockstep-" : "replay-") + r.name;
    std::ofstream(actual + ".txt", std::ios::binary) << records[i];
    std::ofstream(actual + ".stdout", std::ios::binary) << outputs[i];
    EXPECT_FALSE(expected[i].empty()) << "no expectation for " << r.name;
    if (!expected[i].empty()) {
      EXPECT_EQ(firstdifference(expected[i], records[i]), "")
          << r.name << ": this run's record is " << std::filesystem::current_path().string() << "/" << actual << ".txt";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Clocks, Replay, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Lockstep" : "Wall"; });

}  // namespace
