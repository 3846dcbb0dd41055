// The practice-server program over UDP: init replies from a player port of
// their own, errors from the main port, the timing of body and visual
// messages, the end of the game, and what it prints.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "records.h"

extern char** environ;

namespace {

std::string server_path() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, n);
  return path.substr(0, path.rfind('/')) + "/practice-server";
}

int udp_socket() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

int free_port() {
  const int fd = udp_socket();
  sockaddr_in a = {};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

sockaddr_in loopback(int port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

void send_text(int fd, const sockaddr_in& to, const std::string& text) {
  sendto(fd, text.c_str(), text.size() + 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

struct Datagram {
  std::string text;  // without the final NUL
  bool one_nul_at_end;
  int from_port;
  double at;  // when it was taken in: seconds of the monotonic clock
};

bool receive(int fd, int timeout_ms, Datagram* out) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[9000];
  sockaddr_in from = {};
  socklen_t len = sizeof from;
  const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n <= 0) return false;
  const std::string raw(buf, n);
  out->one_nul_at_end = raw.back() == '\0' && raw.find('\0') == raw.size() - 1;
  out->text = raw.substr(0, raw.find('\0'));
  out->from_port = ntohs(from.sin_port);
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  out->at = double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
  return true;
}

int cycle_of(const std::string& text) {
  const size_t blank = text.find(' ');
  return blank == std::string::npos ? -1 : std::atoi(text.c_str() + blank + 1);
}

std::string temp_dir() {
  char dir[] = "/tmp/practice-server-XXXXXX";
  return mkdtemp(dir) ? dir : "";
}

std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, n);
  close(fd);
  return text;
}

// The practice server started with `args` (after the program's path), its
// standard output and error in pipes.
struct Started {
  pid_t pid = -1;
  int out = -1, err = -1;
};

Started start_server(const std::vector<std::string>& args) {
  Started s;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return s;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  posix_spawn_file_actions_adddup2(&files, err[1], 2);
  posix_spawn_file_actions_addclose(&files, out[0]);
  posix_spawn_file_actions_addclose(&files, err[0]);
  const std::string bin = server_path();
  std::vector<char*> argv = {const_cast<char*>(bin.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&s.pid, bin.c_str(), &files, nullptr, argv.data(), environ) != 0) s.pid = -1;
  posix_spawn_file_actions_destroy(&files);
  close(out[1]);
  close(err[1]);
  s.out = out[0];
  s.err = err[0];
  usleep(200000);
  return s;
}

// Waits for the server's end; its exit status, or -1.
int finish(Started& s, std::string* out = nullptr, std::string* err = nullptr) {
  const std::string o = read_all(s.out), e = read_all(s.err);
  if (out) *out = o;
  if (err) *err = e;
  int status = -1;
  waitpid(s.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The path in a summary line "summary KIND PATH", or "".
std::string summary_path(const std::string& printed, const std::string& kind) {
  const std::string key = "summary " + kind + " ";
  const size_t at = printed.find(key);
  if (at == std::string::npos) return "";
  return printed.substr(at + key.size(), printed.find('\n', at) - at - key.size());
}

std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

}  // namespace

TEST(Server, ShortGameOverUdp) {
  const std::string bin = server_path();
  ASSERT_EQ(access(bin.c_str(), X_OK), 0) << bin << " (built beside the tests)";
  const int port = free_port();
  char log_path[] = "/tmp/practice-log-XXXXXX";
  close(mkstemp(log_path));

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  posix_spawn_file_actions_addclose(&files, out[0]);
  const std::string port_text = std::to_string(port);
  const std::string dir = temp_dir();
  const char* argv[] = {bin.c_str(), "--port", port_text.c_str(), "--start-cycle", "5990",      "--players",
                        "1",         "--log",  log_path,          "--log-dir",     dir.c_str(), nullptr};
  pid_t pid;
  const int spawned = posix_spawn(&pid, bin.c_str(), &files, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&files);
  ASSERT_EQ(spawned, 0);
  close(out[1]);
  usleep(200000);

  const sockaddr_in main_port = loopback(port);
  const int stranger = udp_socket();
  send_text(stranger, main_port, "(init)");
  Datagram d;
  ASSERT_TRUE(receive(stranger, 1000, &d));
  EXPECT_EQ(d.text, "(error unknown_command)");
  EXPECT_EQ(d.from_port, port);

  const int player = udp_socket();
  send_text(player, main_port, "(init tovi(version 6.02)(goalie))");
  ASSERT_TRUE(receive(player, 1000, &d));
  EXPECT_EQ(d.text, "(init l 1 before_kick_off)");
  EXPECT_NE(d.from_port, port);
  const sockaddr_in player_port = loopback(d.from_port);
  send_text(player, player_port, "(move -50 0)");
  send_text(player, player_port, "(foo 1)");

  std::vector<Datagram> got;
  while (receive(player, 600, &d)) got.push_back(d);  // until the server has ended
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  int bodies = 0, sees = 0, errors = 0, last_body = 0, saw_end = 0;
  std::vector<std::string> referee;
  for (const Datagram& m : got) {
    EXPECT_TRUE(m.one_nul_at_end) << m.text;
    EXPECT_EQ(m.from_port, ntohs(player_port.sin_port));
    if (m.text.rfind("(sense_body ", 0) == 0) ++bodies, last_body = cycle_of(m.text);
    if (m.text.rfind("(see ", 0) == 0) ++sees, saw_end += cycle_of(m.text) == 6000;
    if (m.text == "(error illegal_command_form)") ++errors;
    if (m.text.find(" referee ") != std::string::npos) referee.push_back(m.text);
  }
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(last_body, 6000);
  EXPECT_GT(saw_end, 0);  // agents end at a visual message of cycle 6000
  EXPECT_EQ(referee,
            (std::vector<std::string>{"(hear 5990 referee kick_off_l)", "(hear 6000 referee time_up_without_a_team)",
                                      "(hear 6000 referee time_over)"}));
  // 10 steps of placement, 10 of play, 20 after time over: about 40 body
  // messages, two visual messages for every three.
  EXPECT_NEAR(bodies, 40, 3);
  EXPECT_NEAR(sees * 3.0 / bodies, 2.0, 0.15);

  std::string printed;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) printed.append(buf, n);
  close(out[0]);
  EXPECT_NE(printed.find("cycle 6000 score 0-0 playmode time_over\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("summary tovi 1 l goalie steps "), std::string::npos) << printed;
  EXPECT_NE(printed.find(" move 1 turn 0 dash 0 kick 0 catch 0 turn_neck 0 errors 1 refused_moves 0 extra_body 0 "
                         "extra_body_placing 0\n"),
            std::string::npos)
      << printed;
  // Both logs complete under their final names, and named in the summary.
  const std::string rcg = summary_path(printed, "game-log"), rcl = summary_path(printed, "command-log");
  EXPECT_TRUE(std::regex_match(rcg, std::regex(dir + "/[0-9]{14}-tovi_0-vs-null\\.rcg"))) << printed;
  EXPECT_EQ(rcl, rcg.substr(0, rcg.size() - 4) + ".rcl");
  const std::vector<std::string> game_log = read_lines(rcg);
  ASSERT_GT(game_log.size(), 30u);
  EXPECT_EQ(game_log[21], "(playmode 5991 kick_off_l)");  // the kick-off's step is the first cycle
  EXPECT_EQ(game_log.back(), "(team 6000 tovi null 0 0)");
  EXPECT_EQ(read_lines(rcl).front(), "5990,1\tRecv tovi_1: (init tovi(version 6.02)(goalie))");
  EXPECT_EQ(files_in(dir).size(), 2u);
  std::system(("rm -rf " + dir).c_str());

  std::string logged;
  if (FILE* f = std::fopen(log_path, "r")) {
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) logged.append(buf, n);
    std::fclose(f);
  }
  std::remove(log_path);
  EXPECT_EQ(logged,
            "5990 - 0 (init)\n"
            "5990 tovi 1 (init tovi(version 6.02)(goalie))\n"
            "5990 tovi 1 (move -50 0)\n"
            "5990 tovi 1 (foo 1)\n");
  close(player);
  close(stranger);
}

// As on the official server, each player sees every 150 ms from when it
// joined: two players that joined 100 ms apart both see in two cycles of
// every three, but not in the same ones.
TEST(Server, EachPlayerSeesInARhythmOfItsOwn) {
  const int port = free_port();
  Started server =
      start_server({"--port", std::to_string(port), "--start-cycle", "5960", "--players", "2", "--no-logs"});
  ASSERT_GT(server.pid, 0);
  const sockaddr_in main_port = loopback(port);
  int players[2];
  for (int& fd : players) {
    fd = udp_socket();
    send_text(fd, main_port, "(init tovi(version 6.02))");
    usleep(100000);
  }
  EXPECT_EQ(finish(server), 0);
  std::set<int> seen[2];
  for (int k = 0; k < 2; ++k) {
    Datagram d;
    while (receive(players[k], 100, &d))
      if (d.text.rfind("(see ", 0) == 0 && cycle_of(d.text) > 5960) seen[k].insert(cycle_of(d.text));
    close(players[k]);
  }
  int one = 0;  // cycles in which only one of them saw
  for (int c = 5961; c < 6000; ++c) one += seen[0].count(c) != seen[1].count(c);
  EXPECT_GT(one, 10);  // a cycle without a see for one of them is one with a see for the other
  EXPECT_NEAR(double(seen[0].size()) / 39, 2.0 / 3, 0.1);
  EXPECT_NEAR(double(seen[1].size()) / 39, 2.0 / 3, 0.1);
}

// With a step of 10 ms the game keeps its proportions in time: a body
// message every step, sees in two steps of three, the end 20 steps after
// time over, and the parameters say what it played by.
TEST(Server, ShortStepsKeepTheProportions) {
  const int port = free_port();
  const std::string dir = temp_dir();
  Started server = start_server({"--port", std::to_string(port), "--start-cycle", "5800", "--players", "1",
                                 "--cycle-ms", "10", "--log-dir", dir});
  ASSERT_GT(server.pid, 0);
  const int player = udp_socket();
  send_text(player, loopback(port), "(init tovi(version 6.02))");
  std::vector<double> bodies;
  int sees = 0;
  Datagram d;
  while (receive(player, 300, &d)) {
    if (d.text.rfind("(sense_body ", 0) == 0) bodies.push_back(d.at);
    sees += d.text.rfind("(see ", 0) == 0;
  }
  close(player);
  std::string printed;
  EXPECT_EQ(finish(server, &printed), 0);
  // 10 steps of placement, 200 of play, 20 after time over.
  ASSERT_NEAR(double(bodies.size()), 230, 3);
  std::vector<double> gaps;
  for (size_t i = 1; i < bodies.size(); ++i) gaps.push_back(bodies[i] - bodies[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  EXPECT_NEAR(gaps[gaps.size() / 2], 0.010, 0.001);
  EXPECT_NEAR((bodies.back() - bodies.front()) / double(bodies.size() - 1), 0.010, 0.001);
  EXPECT_NEAR(sees * 3.0 / double(bodies.size()), 2.0, 0.15);
  const std::vector<std::string> game_log = read_lines(summary_path(printed, "game-log"));
  ASSERT_GT(game_log.size(), 2u);
  const std::string& params = game_log[1];
  ASSERT_EQ(params.rfind("(server_param ", 0), 0u);
  for (const char* p : {"(simulator_step 10)", "(sense_body_step 10)", "(send_step 15)", "(half_time 30)"})
    EXPECT_NE(params.find(p), std::string::npos) << p;
  std::system(("rm -rf " + dir).c_str());
}

// A bad option ends the server at once with exit status 2 and one line (the
// lines themselves are in options_test.cpp).
TEST(Server, BadOptionEndsWithStatus2) {
  Started refused = start_server({"--port", std::to_string(free_port()), "--cycle-ms", "0"});
  std::string err;
  EXPECT_EQ(finish(refused, nullptr, &err), 2);
  EXPECT_EQ(err, "practice-server: --cycle-ms takes whole milliseconds from 10 to 100, not '0'\n");
}

// Ctrl-C, SIGINT or SIGTERM in mid-game: the logs are closed, renamed and complete.
TEST(Server, LogsCompleteAfterASignal) {
  struct Case {
    int signal;
    std::vector<std::string> options;
    const char* extension;  // of the game log; nullptr: no logs
  } cases[] = {
      {SIGINT, {}, ".rcg"},
      {SIGTERM, {"--log-compression"}, ".rcg.gz"},
      {SIGTERM, {"--no-logs"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal == SIGINT ? "SIGINT" : "SIGTERM");
    const std::string dir = temp_dir(), port = std::to_string(free_port());
    std::vector<std::string> args = {"--port", port, "--players", "1", "--log-dir", dir};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Started server = start_server(args);
    ASSERT_GT(server.pid, 0);
    const int player = udp_socket();
    send_text(player, loopback(std::stoi(port)), "(init tovi(version 6.02))");
    Datagram d;
    ASSERT_TRUE(receive(player, 1000, &d));
    send_text(player, loopback(d.from_port), "(move -10 0)");
    usleep(2500000);  // the kick-off after 10 steps, then some play
    kill(server.pid, c.signal);
    std::string out;
    EXPECT_EQ(finish(server, &out), 0);
    close(player);
    if (!c.extension) {
      EXPECT_TRUE(files_in(dir).empty());
      EXPECT_EQ(out.find("summary game-log"), std::string::npos) << out;
      std::system(("rm -rf " + dir).c_str());
      continue;
    }
    const std::string rcg = summary_path(out, "game-log"), rcl = summary_path(out, "command-log");
    EXPECT_TRUE(std::regex_match(rcg, std::regex(dir + "/[0-9]{14}-tovi_0-vs-null\\" + c.extension))) << out;
    EXPECT_EQ(files_in(dir).size(), 2u);  // no incomplete.* left
    const std::vector<std::string> lines = read_lines(rcg);
    ASSERT_GT(lines.size(), 30u);
    EXPECT_EQ(lines[0], "ULG6");
    EXPECT_EQ(lines[21].substr(0, 10), "(playmode ");
    EXPECT_EQ(shape(lines[lines.size() - 2]), "(msg # # \"(result # tovi_#-vs-T)\")");
    EXPECT_EQ(shape(lines.back()), "(team # T T # #)");
    const std::vector<std::string> commands = read_lines(rcl);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(shape(commands[2]), "#,#\t(referee kick_off_l)");
    std::system(("rm -rf " + dir).c_str());
  }
}

// Listens on the loopback interface unless told otherwise, and says so when told.
TEST(Server, ListensOnLoopbackByDefault) {
  struct Case {
    std::vector<std::string> options;
    const char* local;  // the bound address as /proc/net/udp shows it; nullptr: refused
    const char* said;   // on standard error
  } cases[] = {
      {{}, "0100007F", ""},
      {{"--listen", "0.0.0.0"},
       "00000000",
       "practice-server: listening on all interfaces (0.0.0.0): open to every network of this machine\n"},
      {{"--listen", "localhost"}, nullptr, ""},
  };
  for (const Case& c : cases) {
    const int port = free_port();
    std::vector<std::string> args = {"--port", std::to_string(port), "--no-logs"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Started server = start_server(args);
    ASSERT_GT(server.pid, 0);
    char want[32];
    std::snprintf(want, sizeof want, ":%04X ", port);
    std::string bound;
    for (const std::string& line : read_lines("/proc/net/udp"))
      if (line.find(want) != std::string::npos) bound = line.substr(line.find(':') + 2, 8);
    if (c.local) {
      EXPECT_EQ(bound, c.local);
      kill(server.pid, SIGTERM);
      std::string err;
      EXPECT_EQ(finish(server, nullptr, &err), 0);
      EXPECT_EQ(err, c.said);
    } else {
      std::string err;
      EXPECT_EQ(finish(server, nullptr, &err), 2);
      EXPECT_NE(err.find("--listen needs an IPv4 address"), std::string::npos) << err;
    }
  }
}

// Bad datagrams get the official server's answers, never more than one each,
// and a stranger's datagram to a player's port is dropped.
TEST(Server, OneAnswerPerDatagram) {
  const int port = free_port();
  Started server = start_server({"--port", std::to_string(port), "--no-logs", "--players", "22", "--wait", "60"});
  ASSERT_GT(server.pid, 0);
  const sockaddr_in main_port = loopback(port);
  // What comes back within 300 ms, besides the game's own messages to a player.
  auto answers = [](int fd) {
    std::vector<std::string> got;
    Datagram d;
    for (int k = 0; k < 10; ++k)
      while (receive(fd, 30, &d))
        if (d.text.rfind("(sense_body ", 0) != 0 && d.text.rfind("(see ", 0) != 0 && d.text.rfind("(hear ", 0) != 0)
          got.push_back(d.text);
    return got;
  };
  const int a = udp_socket(), b = udp_socket(), c = udp_socket(), stranger = udp_socket();
  send_text(a, main_port, "(init tovi(version 6.02)(goalie))");
  send_text(b, main_port, "(init opp(version 6.02))");
  ASSERT_EQ(answers(a).size(), 1u);
  ASSERT_EQ(answers(b).size(), 1u);
  struct Case {
    const char* sent;
    const char* answer;
  } to_main[] = {
      {"(init third(version 6.02))", "(error no_more_team)"},
      {"(init tovi(version 6.02)(goalie))", "(error no_more_player_or_goalie_or_illegal_client_version)"},
      {"(init)", "(error unknown_command)"},
      {"", "(error unknown_command)"},
      {"\x01\x02\xff garbage", "(error unknown_command)"},
      {"(dispinit)", "(error illegal_command_form)"},
      {"(dispinit version 9)", "(error illegal_command_form)"},
      {"(dispbye)", "(error unknown_command)"},
      {"(reconnect tovi 1)", "(error no_such_team_or_player)"},
  };
  for (const Case& k : to_main) {
    send_text(c, main_port, k.sent);
    EXPECT_EQ(answers(c), std::vector<std::string>{k.answer}) << k.sent;
  }
  const std::string huge(70000, '(');  // cut to the largest datagram
  sendto(c, huge.data(), 65000, 0, reinterpret_cast<const sockaddr*>(&main_port), sizeof main_port);
  EXPECT_EQ(answers(c).size(), 1u);

  const int e = udp_socket();
  send_text(e, main_port, "(init tovi(version 6.02))");
  Datagram d;
  ASSERT_TRUE(receive(e, 1000, &d));
  EXPECT_EQ(d.text, "(init l 2 before_kick_off)");
  const sockaddr_in player_port = loopback(d.from_port);
  struct Case2 {
    const char* sent;
    std::vector<std::string> answers;
  } to_player[] = {
      {"(move 10 10)(move 10 10)", {"(warning moving_to_opponent_field)"}},
      {"(move 10 10)(foo)", {"(warning moving_to_opponent_field)"}},
      {"(dash 10)(foo)(bar)", {"(error illegal_command_form)"}},
      {"(turn 10)", {}},
  };
  for (const Case2& k : to_player) {
    send_text(e, player_port, k.sent);
    EXPECT_EQ(answers(e), k.answers) << k.sent;
  }
  send_text(stranger, player_port, "(foo)");
  send_text(stranger, player_port, "(move 10 10)");
  EXPECT_TRUE(answers(stranger).empty());
  EXPECT_TRUE(answers(e).empty());
  // A goodbye is no error, and after it nothing more reaches that player.
  send_text(e, player_port, "(bye)");
  usleep(50000);
  while (receive(e, 0, &d)) {
  }
  EXPECT_FALSE(receive(e, 300, &d)) << d.text;
  kill(server.pid, SIGTERM);
  std::string out;
  EXPECT_EQ(finish(server, &out), 0);
  // The stranger's commands were not the player's.
  EXPECT_NE(out.find("summary tovi 2 l steps"), std::string::npos) << out;
  EXPECT_NE(out.find(" move 3 turn 1 dash 1 kick 0 catch 0 turn_neck 0 errors 2 "), std::string::npos) << out;
  for (int fd : {a, b, c, e, stranger}) close(fd);
}

// A flood of garbage fills the command log up to its cap and no further; the
// end of the log and standard error say so, once.
TEST(Server, CommandLogStopsAtItsCap) {
  const int port = free_port();
  const std::string dir = temp_dir();
  const std::string log = dir + "/commands.log";
  Started server =
      start_server({"--port", std::to_string(port), "--no-logs", "--players", "22", "--wait", "60", "--log", log});
  ASSERT_GT(server.pid, 0);
  const int e = udp_socket();
  send_text(e, loopback(port), "(init tovi(version 6.02))");
  Datagram d;
  ASSERT_TRUE(receive(e, 1000, &d));
  const sockaddr_in player_port = loopback(d.from_port);
  const std::string garbage(4000, 'x');
  for (int k = 0; k < 17500; ++k) {  // each answered before the next: none is dropped
    send_text(e, player_port, garbage);
    while (receive(e, 1000, &d) && d.text.rfind("(error", 0) != 0) {
    }
  }
  usleep(300000);
  kill(server.pid, SIGTERM);
  std::string err;
  EXPECT_EQ(finish(server, nullptr, &err), 0);
  struct stat st = {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_LE(st.st_size, (64LL << 20) + 8192);
  EXPECT_GE(st.st_size, 64LL << 20) << "the flood did not reach the cap";
  std::ifstream in(log, std::ios::binary);
  in.seekg(-200, std::ios::end);
  std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(tail.find("(the log stops here: 64 MB written; later datagrams are not logged)\n"), std::string::npos);
  size_t said = 0;
  for (size_t at = err.find("the command log has reached 64 MB"); at != std::string::npos;
       at = err.find("the command log has reached 64 MB", at + 1))
    said++;
  EXPECT_EQ(said, 1u) << err;
  close(e);
  unlink(log.c_str());
  rmdir(dir.c_str());
}

// Monitors greet the main port and watch from a port of their own: the
// parameters once, then a frame per step in the official monitor's forms;
// (dispbye) ends one, anything else is an illegal form and changes nothing,
// one that goes away frees its place.
TEST(Server, MonitorsWatchTheGame) {
  const int port = free_port();
  Started server = start_server({"--port", std::to_string(port), "--no-logs", "--players", "1", "--wait", "60"});
  ASSERT_GT(server.pid, 0);
  const sockaddr_in main_port = loopback(port);
  std::set<std::string> official;
  for (const std::string& line : read_lines(log_fixture("monitor-v5-150-cycles.txt.gz")))
    if (line.rfind("(show ", 0) == 0)
      for (const std::string& p : frame_parts(line)) official.insert(shape(p));

  struct Watcher {
    int fd, version;
    std::vector<Datagram> got;
  };
  std::vector<Watcher> watchers;
  for (int k = 0; k < 8; ++k) {
    watchers.push_back({udp_socket(), 3 + k % 3, {}});
    send_text(watchers.back().fd, main_port, "(dispinit version " + std::to_string(watchers.back().version) + ")");
  }
  const int player = udp_socket();
  send_text(player, main_port, "(init tovi(version 6.02))");
  Datagram d;
  ASSERT_TRUE(receive(player, 1000, &d));
  send_text(player, loopback(d.from_port), "(move -10 0)");
  auto collect = [&](int ms) {
    for (int t = 0; t < ms / 10; ++t) {
      usleep(10000);
      for (Watcher& w : watchers)
        while (receive(w.fd, 0, &d)) w.got.push_back(d);
    }
  };
  collect(2000);
  send_text(watchers[0].fd, loopback(watchers[0].got.at(0).from_port), "(dispstart)");
  send_text(watchers[1].fd, loopback(watchers[1].got.at(0).from_port), "(dispbye)");
  const size_t said_bye = watchers[1].got.size();
  collect(1000);

  std::set<int> ports;
  for (size_t k = 0; k < watchers.size(); ++k) {
    SCOPED_TRACE("monitor " + std::to_string(k) + " of version " + std::to_string(watchers[k].version));
    const std::vector<Datagram>& got = watchers[k].got;
    ASSERT_GT(got.size(), 30u);
    ports.insert(got[0].from_port);
    EXPECT_EQ(got[0].text.rfind("(server_param (audio_cut_dist 50)", 0), 0u);
    EXPECT_EQ(got[1].text.rfind("(player_param ", 0), 0u);
    for (int id = 0; id < 18; ++id)
      EXPECT_EQ(got[2 + id].text.rfind("(player_type (id " + std::to_string(id) + ")", 0), 0u);
    int frames = 0, errors = 0, last = -1;
    for (size_t i = 20; i < got.size(); ++i) {
      EXPECT_EQ(got[i].from_port, got[0].from_port);
      EXPECT_TRUE(got[i].one_nul_at_end);
      if (got[i].text == "(error illegal_command_form)") {
        ++errors;
        continue;
      }
      ASSERT_EQ(got[i].text.rfind("(show ", 0), 0u) << got[i].text;
      ++frames;
      const int cycle = cycle_of(got[i].text);
      EXPECT_GE(cycle, last);
      last = cycle;
      const std::vector<std::string> parts = frame_parts(got[i].text);
      ASSERT_EQ(parts.size(), 24u);
      EXPECT_TRUE(std::regex_match(parts[0], std::regex("\\(show [0-9]+ \\(pm [0-9]+\\) \\(tm tovi null 0 0\\)")))
          << parts[0];
      for (size_t p = 1; p < parts.size(); ++p) {
        const std::string form = shape(parts[p]);
        // Versions 3 and 4: no focus point and one counter fewer; version 3 without the capacity.
        const int numbers = static_cast<int>(std::count(form.begin(), form.end(), '#'));
        if (watchers[k].version == 5) {
          EXPECT_TRUE(official.count(form)) << parts[p];
        } else if (p > 1) {
          EXPECT_EQ(form.find("(fp"), std::string::npos);
          EXPECT_EQ(numbers, watchers[k].version == 4 ? 25 : 24) << parts[p];
        }
      }
    }
    EXPECT_EQ(errors, k == 0 ? 1 : 0);
    if (k == 1) {
      EXPECT_LE(got.size(), said_bye + 2);  // a frame may have been on its way
    } else {
      EXPECT_NEAR(frames, 30, 6);  // one per step
    }
  }
  EXPECT_EQ(ports.size(), watchers.size());
  EXPECT_EQ(ports.count(port), 0u);

  // Monitors that go away without a word free their places: the 16 places are
  // taken, left, and taken again by others.
  for (int round = 0; round < 2; ++round) {
    std::vector<int> fds;
    for (int k = 0; k < 9; ++k) {
      fds.push_back(udp_socket());
      send_text(fds.back(), main_port, "(dispinit version 5)");
    }
    for (int fd : fds) {
      ASSERT_TRUE(receive(fd, 1000, &d));
      EXPECT_EQ(d.text.rfind("(server_param ", 0), 0u) << "round " << round;
    }
    const int extra = udp_socket();
    send_text(extra, main_port, "(dispinit version 5)");
    ASSERT_TRUE(receive(extra, 1000, &d));
    EXPECT_EQ(d.text, "(error no_more_monitor)");
    close(extra);
    for (int fd : fds) close(fd);
    usleep(400000);
  }
  kill(server.pid, SIGTERM);
  EXPECT_EQ(finish(server), 0);
  for (Watcher& w : watchers) close(w.fd);
  close(player);
}

// A disk that fills in mid-game (here a limit on the file size): the game goes
// on, the logs keep their incomplete names, and standard error says so.
TEST(Server, FullDiskLeavesTheLogsIncomplete) {
  const std::string dir = temp_dir(), port = std::to_string(free_port()), bin = server_path();
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    const rlimit limit = {60000, 60000};  // the header and some frames
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG, as on a full disk
    execl(bin.c_str(), bin.c_str(), "--port", port.c_str(), "--players", "1", "--start-cycle", "5970", "--log-dir",
          dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  usleep(200000);
  const int player = udp_socket();
  send_text(player, loopback(std::stoi(port)), "(init tovi(version 6.02))");
  Datagram d;
  ASSERT_TRUE(receive(player, 1000, &d));
  const std::string printed = read_all(out[0]), said = read_all(err[0]);
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(printed.find("summary score 0-0 cycle 6000"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("summary game-log"), std::string::npos) << printed;
  EXPECT_NE(said.find("practice-server: cannot write the game log " + dir + "/incomplete.rcg: "), std::string::npos)
      << said;
  EXPECT_NE(said.find("the logs stay incomplete"), std::string::npos) << said;
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"incomplete.rcg", "incomplete.rcl"}));
  close(player);
  std::system(("rm -rf " + dir).c_str());
}
