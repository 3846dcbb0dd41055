// The scripted loopback peer and the child process of the program under test.
#include "peer/peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

// Plays the server for a program under test: three loopback UDP sockets act as its main port, its
// player port and a stranger, while the program runs as a child process in a scratch directory.
// The first datagram at the main port tells the peer where to send, so agent_register() starts the
// child, waits for that datagram and only then replies. Datagrams are collected in peer.sent only
// while a pump function runs, which is why waits here are pumps and not sleeps. Times are seconds
// since peer_open() on the monotonic clock.
double monotonic() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Returns -1 on failure. The socket does not block, so take() can read until nothing is left, and
// it asks the kernel for the arrival stamps that arrival() needs. Port 0 lets the kernel choose,
// and portof() reads the choice back.
int udpsocket(const char* address, int port = 0) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, address, &a.sin_addr);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

int portof(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

void sendto_agent(Peer& peer, int fd, const std::string& text) {
  // The terminating zero byte is part of the datagram.
  std::string datagram = text + '\0';
  sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&peer.agent), sizeof peer.agent);
}

int64_t nanos(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The wall clock (the clock of the kernel's arrival stamps) minus the
// monotonic one, from the narrowest of a few readings of monotonic, wall,
// monotonic: taken against the later monotonic reading, so that a stamp
// converted with it is never earlier than the datagram came and at most the
// width of that reading (well under StampResolution) later.
int64_t walloffset() {
  int64_t best = 0, width = INT64_MAX;
  for (int i = 0; i < 100 && width > 100; i++) {
    timespec before, wall, after;
    clock_gettime(CLOCK_MONOTONIC, &before);
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_MONOTONIC, &after);
    if (nanos(after) - nanos(before) < width) {
      width = nanos(after) - nanos(before);
      best = nanos(wall) - nanos(after);
    }
  }
  return best;
}

// When a datagram reached the socket, on the peer's clock: the kernel's
// arrival stamp, so that a peer slow to read still times it right.
double arrival(const Peer& peer, const msghdr& message) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&message), c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp;
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      return double(nanos(stamp) - peer.walloffset) * 1e-9 - peer.opened;
    }
  return peer_now(peer);
}

// Takes every datagram waiting at one of the two ports. Each is counted in
// the cycle of the latest body message sent before it arrived.
void take(Peer& peer, int fd) {
  static thread_local char buffer[65536];  // peers may play in threads of their own
  sockaddr_in from{};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  iovec part{buffer, sizeof buffer};
  for (;;) {
    msghdr message{&from, sizeof from, &part, 1, control, sizeof control, 0};
    const ssize_t n = recvmsg(fd, &message, 0);
    if (n < 0) break;
    const double at = peer.lockstep ? peer_now(peer) : arrival(peer, message);
    if (fd == peer.mainfd && !peer.registered) {
      peer.agent = from;
      peer.registered = true;
    }
    const auto& bodies = peer.bodytimes;
    const int before = int(std::upper_bound(bodies.begin(), bodies.end(), at) - bodies.begin());
    peer.sent.push_back({std::string(buffer, size_t(n)), at, before == 0 ? -1 : at - bodies[size_t(before - 1)], before,
                         fd == peer.playerfd});
  }
}

std::string readall(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lockstep clock's side of the peer: what the agent told, and its wake-up.
void tellnow(Peer& peer) {
  Peer::Waiter& w = peer.waiter;
  const std::string text = "now " + std::to_string(w.seq) + " " + std::to_string(peer.vnow);
  sendto(peer.clockfd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&w.clock), sizeof w.clock);
  w.state = Peer::Waiter::Awake;
  w.pending = false;
}

void hearclock(Peer& peer) {
  Peer::Waiter& w = peer.waiter;
  char text[64];
  sockaddr_in from{};
  for (socklen_t length = sizeof from;; length = sizeof from) {
    const ssize_t n = recvfrom(peer.clockfd, text, sizeof text - 1, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return;
    text[n] = '\0';
    char kind[8], until[24];
    unsigned seq = 0;
    if (std::strncmp(text, "hello ", 6) == 0 && w.state == Peer::Waiter::Unknown) {
      w.clock = from;
      tellnow(peer);
    } else if (std::strcmp(text, "done") == 0) {
      w.state = Peer::Waiter::Gone;
    } else if (std::sscanf(text, "%7s %u %23s", kind, &seq, until) == 3 && seq > w.seq) {
      w.seq = seq;
      w.state = std::strcmp(kind, "sleep") == 0 ? Peer::Waiter::Sleeping : Peer::Waiter::Waiting;
      w.until = std::strcmp(until, "-") == 0 ? -1 : std::atoll(until);
    }
  }
}

// Until the agent waits (or has gone, or 10 s of wall time passed; one look
// before it said hello), taking in what it sends: a word on the clock means
// what it sent before is in.
void settle(Peer& peer) {
  const double end = monotonic() + 10;
  for (bool looked = false;; looked = true) {
    hearclock(peer);
    take(peer, peer.mainfd);
    take(peer, peer.playerfd);
    const auto state = peer.waiter.state;
    if (state == Peer::Waiter::Waiting || state == Peer::Waiter::Sleeping || state == Peer::Waiter::Gone ||
        (state == Peer::Waiter::Unknown && looked) || monotonic() > end)
      return;
    pollfd fds[] = {{peer.clockfd, POLLIN, 0}, {peer.mainfd, POLLIN, 0}, {peer.playerfd, POLLIN, 0}};
    poll(fds, 3, 50);
  }
}

// Moves the virtual clock on to `moment`, waking the agent whenever its wait
// is over on the way.
void lockstepuntil(Peer& peer, long long moment) {
  Peer::Waiter& w = peer.waiter;
  for (;;) {
    settle(peer);
    if (w.state == Peer::Waiter::Waiting && w.pending) {
      tellnow(peer);
      continue;
    }
    const bool waits = w.state == Peer::Waiter::Waiting || w.state == Peer::Waiter::Sleeping;
    if (waits && w.until >= 0 && w.until <= moment) {
      peer.vnow = std::max(peer.vnow, w.until);
      tellnow(peer);
      continue;
    }
    peer.vnow = std::max(peer.vnow, moment);
    return;
  }
}

}  // namespace

Peer peer_open(int port, bool lockstep) {
  Peer peer;
  peer.lockstep = lockstep;
  peer.mainfd = udpsocket("127.0.0.1", port);
  // The clock's port is the next one: a main port is taken whose next one is free.
  for (int tries = 0; lockstep && peer.mainfd >= 0 && tries < 100; tries++) {
    peer.clockfd = udpsocket("127.0.0.1", portof(peer.mainfd) + 1);
    if (peer.clockfd >= 0 || port != 0) break;
    close(peer.mainfd);
    peer.mainfd = udpsocket("127.0.0.1", port);
  }
  if (peer.mainfd < 0) return peer;
  peer.playerfd = udpsocket("127.0.0.1");
  peer.foreignfd = udpsocket("127.0.0.2");
  peer.port = portof(peer.mainfd);
  peer.walloffset = walloffset();
  peer.opened = monotonic();
  return peer;
}

void peer_close(Peer& peer) {
  for (int fd : {peer.mainfd, peer.playerfd, peer.foreignfd, peer.clockfd})
    if (fd >= 0) close(fd);
  peer.mainfd = peer.playerfd = peer.foreignfd = peer.clockfd = -1;
}

double peer_now(const Peer& peer) { return peer.lockstep ? double(peer.vnow) * 1e-6 : monotonic() - peer.opened; }

void peer_send(Peer& peer, const std::string& text) {
  // A body message is stamped before it leaves, so that nothing the agent
  // does after it can seem to come earlier than it did, however late the
  // peer runs.
  if (text.rfind("(sense_body", 0) == 0) {
    peer.lastbody = peer_now(peer);
    peer.bodytimes.push_back(peer.lastbody);
    peer.bodies++;
  }
  sendto_agent(peer, peer.playerfd, text);
  peer.waiter.pending = true;
}

void peer_sendforeign(Peer& peer, const std::string& text) { sendto_agent(peer, peer.foreignfd, text); }

void peer_pumpuntil(Peer& peer, double moment) {
  if (peer.lockstep) return lockstepuntil(peer, std::llround(moment * 1e6));
  for (;;) {
    take(peer, peer.mainfd);
    take(peer, peer.playerfd);
    double left = moment - peer_now(peer);
    if (left <= 0) return;
    pollfd fds[] = {{peer.mainfd, POLLIN, 0}, {peer.playerfd, POLLIN, 0}};
    timespec wait{time_t(left), long((left - double(time_t(left))) * 1e9)};
    ppoll(fds, 2, &wait, nullptr);
  }
}

void peer_pump(Peer& peer, double seconds) { peer_pumpuntil(peer, peer_now(peer) + seconds); }

bool peer_waitinit(Peer& peer, double timeout) {
  const double end = peer_now(peer) + timeout;
  while (!peer.registered && peer_now(peer) < end) peer_pump(peer, 0.002);
  return peer.registered;
}

void peer_reply(Peer& peer, const std::string& reply) { peer_send(peer, reply); }

// Spaces body messages one cycle apart and see messages one and a half, while any other message
// shares the time of the one before it. With a cycle of 0.1, body, see, body, see, body, see fall
// at 0, 0, 0.1, 0.15, 0.2 and 0.3. The max keeps the times from running backwards, as peer_play()
// goes through the steps in order.
std::vector<Step> servertiming(const std::vector<std::string>& messages, double cycle) {
  std::vector<Step> script;
  double t = 0, body = -1, see = -1;
  for (const std::string& m : messages) {
    if (m.rfind("(sense_body", 0) == 0)
      t = body = body < 0 ? t : std::max(body + cycle, t);
    else if (m.rfind("(see", 0) == 0)
      t = see = see < 0 ? t : std::max(see + 1.5 * cycle, t);
    script.push_back({t, m});
  }
  return script;
}

// Bytes waiting unread at the agent's socket, from the kernel's table of UDP
// sockets; -1 when it is not found there.
long peer_unread(const Peer& peer) {
  char want[8];
  // The table writes ports as four upper-case hex digits after a colon, so the local address is
  // matched by its last five characters.
  std::snprintf(want, sizeof want, ":%04X", unsigned(ntohs(peer.agent.sin_port)));
  std::ifstream in("/proc/net/udp");
  std::string line;
  // Skips the line of column titles.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    // The fifth column holds the send and receive queues in hex, joined by a colon; the part after
    // the colon is the one wanted.
    fields >> slot >> local >> remote >> state >> queues;
    if (local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0 && queues.find(':') != std::string::npos)
      return std::strtol(queues.c_str() + queues.find(':') + 1, nullptr, 16);
  }
  return -1;
}

// Counts a moment the peer or the agent was held back, in `late` and by the
// cycle it fell in (the body messages sent so far).
void heldback(Peer& peer) {
  peer.late++;
  if (peer.disturbed.empty() || peer.disturbed.back() != peer.bodies) peer.disturbed.push_back(peer.bodies);
}

// Seconds a process has run on a core and waited for one (runnable, not
// running) since it started; -1 once it is gone.
std::pair<double, double> corestimes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long running = -1, waiting = -1;
  in >> running >> waiting;
  return waiting < 0 ? std::pair{-1.0, -1.0} : std::pair{double(running) * 1e-9, double(waiting) * 1e-9};
}

void peer_play(Peer& peer, const std::vector<Step>& script) {
  const double start = peer_now(peer);
  for (size_t i = 0; i < script.size(); i++) {
    peer_pumpuntil(peer, start + script[i].at);
    const double behind = peer_now(peer) - (start + script[i].at);
    peer_send(peer, script[i].text);
    // The peer itself held back: the message left later than the server would send it.
    if (peer.watchlate && behind > 0.005) heldback(peer);
    // The agent held back since the step before, whatever it was doing: it
    // waited for a core, or it ran so long (a sanitizer build on a core shared
    // with others) that its slots are the machine's.
    if (peer.watchlate && peer.watchpid > 0) {
      const auto [ran, waited] = corestimes(peer.watchpid);
      if (peer.waited >= 0 && (waited - peer.waited > 0.005 || ran - peer.ran > 0.01)) heldback(peer);
      peer.ran = ran;
      peer.waited = waited;
    }
    if (!peer.watchlate || script[i].text.rfind("(sense_body", 0) != 0) continue;
    // How long the body message waits unread at the agent's socket, watched
    // until the next step is due: an agent held back (a busy machine) reads
    // it late and counts its slots from then.
    const double sent = peer_now(peer), next = i + 1 < script.size() ? start + script[i + 1].at : sent + 0.1;
    double unread = sent;
    for (double at = sent; at < next; at = peer_now(peer)) {
      if (peer_unread(peer) <= 0) break;
      unread = at;
      if (next - at < 0.0003) {
        unread = next;
        break;
      }
      peer_pump(peer, 0.0002);
    }
    if (unread - sent > 0.005) heldback(peer);
  }
}

std::vector<std::string> fixturelines(const char* file) {
  std::ifstream in(std::string(TOVI_FIXTURES) + "/" + file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Replaces the number after the first space: "(see 12 (ball))" at cycle 7 becomes "(see 7
// (ball))". Something must follow the number, or the last substr() throws.
std::string atcycle(const std::string& message, int cycle) {
  size_t from = message.find(' ') + 1;
  size_t to = message.find_first_not_of("0123456789", from);
  return message.substr(0, from) + std::to_string(cycle) + message.substr(to);
}

std::string sensebody(int cycle, int stamina) {
  return "(sense_body " + std::to_string(cycle) + " (view_mode high normal) (stamina " + std::to_string(stamina) +
         " 1) (speed 0 0) (head_angle 0) (kick 0) (dash 0) (turn 0) (say 0) (turn_neck 0))";
}

std::string zeroweights(int lines) {
  std::string text;
  for (int n = 0; n < lines; n++) text += "0.000000 \n";
  return text;
}

// A test can note peer.sent.size() and later pass it as from, to get only what came after.
std::vector<std::string> texts(const Peer& peer, size_t from) {
  std::vector<std::string> out;
  for (size_t i = from; i < peer.sent.size(); i++) out.push_back(peer.sent[i].text);
  return out;
}

void agent_start(AgentProcess& agent, const char* program, const Peer& peer, const AgentOptions& options) {
  char root[] = "/tmp/tovi-e2e-XXXXXX";
  if (!mkdtemp(root)) std::abort();
  agent.root = root;
  agent.work = options.workdir.empty() ? agent.root + "/work" : options.workdir;
  const std::string& work = agent.work;
  mkdir(work.c_str(), 0755);
  chmod(root, 0755);
  for (const auto& [name, contents] : options.files) std::ofstream(work + "/" + name, std::ios::binary) << contents;
  if (options.readonlydir) chmod(work.c_str(), 0555);

  std::vector<std::string> args = options.args;
  if (args.empty()) args = {"127.0.0.1", std::to_string(peer.port)};
  // Root writes anywhere, so a read-only directory is tried as another user,
  // who may not reach the program inside the checkout (a 0700 directory, say):
  // that user runs a copy of it in the agent's own directory.
  const bool otheruser = options.readonlydir && geteuid() == 0;
  std::string path = program;
  if (otheruser) {
    path = agent.root + "/" + std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, path);
    chmod(path.c_str(), 0755);
  }
  std::vector<char*> argv{path.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
  const std::string stdoutpath = agent.root + "/stdout", stderrpath = agent.root + "/stderr";
  agent.pid = fork();
  if (agent.pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(126);
    if (options.input == AgentOptions::StdinPipe) dup2(in[0], 0);
    if (options.input == AgentOptions::StdinDevNull) dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
    if (options.input == AgentOptions::StdinClosed) close(0);
    int o = options.stdoutbroken ? out[1] : open(stdoutpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(o, 1);
    dup2(open(stderrpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), 2);
    if (otheruser && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    signal(SIGPIPE, SIG_DFL);
    if (options.team)
      setenv("TOVI_TEAM", options.team->c_str(), 1);
    else
      unsetenv("TOVI_TEAM");
    if (options.cyclems)
      setenv("TOVI_CYCLE_MS", options.cyclems->c_str(), 1);
    else
      unsetenv("TOVI_CYCLE_MS");
    for (const auto& [name, value] :
         {std::pair{"TOVI_CLOCK", &options.clock}, {"TOVI_CLOCK_ORDER", &options.clockorder}})
      if (*value)
        setenv(name, (*value)->c_str(), 1);
      else
        unsetenv(name);
    for (const char* name : {"TOVI_LEARNER", "TOVI_EPSILON", "TOVI_RATE", "TOVI_SEED"}) unsetenv(name);
    for (const auto& [name, value] : options.learner) setenv(name.c_str(), value.c_str(), 1);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[0]);
  close(out[1]);
  agent.stdinfd = in[1];
}

// Kills a child that is still running and waits for it, so no zombie stays behind. A read-only
// work directory must be writable again before its files can be removed. The error code version of
// remove_all() is used because a destructor must not throw. A work directory given by the test
// outside root is left in place.
AgentProcess::~AgentProcess() {
  if (pid > 0 && !exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (stdinfd >= 0) close(stdinfd);
  if (!root.empty()) {
    chmod(work.c_str(), 0755);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
}

// Returns false if no datagram comes within 10 seconds; the child is then left to the destructor.
bool agent_register(AgentProcess& agent, Peer& peer, const char* program, const std::string& reply,
                    const AgentOptions& options) {
  agent_start(agent, program, peer, options);
  if (!peer_waitinit(peer, 10)) return false;
  peer_reply(peer, reply);
  peer_pump(peer, 0.4);  // a move and up to two turns, 150 ms apart
  return true;
}

void agent_showafter(AgentProcess& agent, Peer& peer, const std::string& datagram) {
  peer_send(peer, datagram);
  // Lets the program take in the datagram before the command arrives by its other route, standard
  // input.
  peer_pump(peer, 0.05);
  agent_type(agent, "pl\n");
  peer_pump(peer, 0.05);
}

// Gives -1 both when the program does not end within 5 seconds and when a signal ended it.
int agent_quit(AgentProcess& agent, Peer& peer) {
  agent_type(agent, "quit\n");
  return agent_wait(agent, peer, 5) ? agent_exitcode(agent) : -1;
}

void agent_type(AgentProcess& agent, const std::string& text) {
  if (write(agent.stdinfd, text.data(), text.size()) != ssize_t(text.size())) std::abort();
}

bool agent_wait(AgentProcess& agent, Peer& peer, double timeout) {
  // In wall time, also on the lockstep clock.
  const double end = monotonic() + timeout;
  while (!agent.exited) {
    if (waitpid(agent.pid, &agent.status, WNOHANG) == agent.pid)
      agent.exited = true;
    else if (monotonic() >= end)
      return false;
    else
      peer_pump(peer, 0.005);
  }
  peer_pump(peer, 0);
  return true;
}

int agent_exitcode(const AgentProcess& agent) {
  return agent.exited && WIFEXITED(agent.status) ? WEXITSTATUS(agent.status) : -1;
}

double agent_cpu(const AgentProcess& agent) {
  const std::string stat = readall("/proc/" + std::to_string(agent.pid) + "/stat");
  // The program name stands in parentheses and may itself hold spaces or parentheses, so counting
  // starts after the last one, at field 3. At 100 ticks a second, 12 and 3 ticks give 0.15
  // seconds.
  const size_t name = stat.rfind(')');
  if (name == std::string::npos) return -1;  // no such process
  std::istringstream fields(stat.substr(name + 1));
  std::string field;
  long ticks = 0;
  for (int n = 3; n <= 15 && fields >> field; n++)
    if (n >= 14) ticks += std::stol(field);  // utime and stime
  return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

long agent_wakeups(const AgentProcess& agent) {
  const std::string status = readall("/proc/" + std::to_string(agent.pid) + "/status");
  // The leading newline keeps the search from matching inside "nonvoluntary_ctxt_switches:".
  const std::string key = "\nvoluntary_ctxt_switches:";
  const size_t at = status.find(key);
  return at == std::string::npos ? -1 : std::stol(status.substr(at + key.size()));
}

std::string agent_file(const AgentProcess& agent, const std::string& name) { return readall(agent.work + "/" + name); }
std::string agent_stdout(const AgentProcess& agent) { return readall(agent.root + "/stdout"); }
std::string agent_stderr(const AgentProcess& agent) { return readall(agent.root + "/stderr"); }

bool agent_hasfile(const AgentProcess& agent, const std::string& name) {
  return access((agent.work + "/" + name).c_str(), F_OK) == 0;
}
