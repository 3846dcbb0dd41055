// The practice-server program over UDP: init replies from a player port of
// their own, errors from the main port, the timing of body and visual
// messages, the end of the game, and what it prints.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
  return true;
}

int cycle_of(const std::string& text) {
  const size_t blank = text.find(' ');
  return blank == std::string::npos ? -1 : std::atoi(text.c_str() + blank + 1);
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
  const char* argv[] = {bin.c_str(), "--port", port_text.c_str(), "--start-cycle", "5990", "--players", "1",
                        "--log", log_path, nullptr};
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
  EXPECT_EQ(referee, (std::vector<std::string>{"(hear 5990 referee kick_off_l)",
                                               "(hear 6000 referee time_up_without_a_team)",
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
