// The practice server's lockstep clock (see lockstep.h).
#include "lockstep.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

#include "clock.h"

namespace {

constexpr int AgentsMax = 64;
constexpr int QueueMax = 1024;  // datagrams taken in while agents are awake
constexpr int WordsMax = 256;   // clock messages taken in one look

enum class State { Free, Held, Awake, Waiting, Sleeping, Out };

struct Agent {
  State state;
  sockaddr_in clock;    // where its clock messages come from
  int key;              // its place in the start; 0 none
  unsigned short game;  // its game socket's port
  unsigned seq;         // its latest wait
  unsigned answered;    // the latest wait answered
  long long until;      // when its wait ends (virtual ns); -1 never
  bool pending;         // a datagram went to it since it last woke
  long long woken;      // when it last woke (wall ns)
  int arrival;          // order of its hello
  int place;            // order of its taking in: the order its datagrams are handled in
};

struct Queued {
  int owner;
  int rank;  // the sending agent's place; the fixed order of handling
  sockaddr_in from;
  char text[DatagramMax];
};

struct Word {
  sockaddr_in from;
  char text[64];
};

struct Lock {
  int fd;
  LockstepSetup setup;
  long long now;  // virtual ns
  Agent agents[AgentsMax];
  int admitted;  // agents taken in so far
  int next_key;  // the key taken in next
  int arrivals;
  long long admit_until;  // wall ns: the start waits no longer
  Queued queue[QueueMax];
  int nqueue;
  Word words[WordsMax];
  int nwords;
};

Lock L;

bool same(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

Agent* agent_at(const sockaddr_in& clock) {
  for (Agent& a : L.agents)
    if (a.state != State::Free && same(a.clock, clock)) return &a;
  return nullptr;
}

// The agent taken in whose game socket has this address, or nullptr.
Agent* player_at(const sockaddr_in& game) {
  for (Agent& a : L.agents)
    if (a.state != State::Free && a.state != State::Held && a.game == ntohs(game.sin_port) &&
        a.clock.sin_addr.s_addr == game.sin_addr.s_addr)
      return &a;
  return nullptr;
}

void on_sent(const sockaddr_in& to) {
  if (Agent* a = player_at(to)) a->pending = true;
}

void name(const Server& s, const Agent& a, char* out, int size) {
  for (int i = 0; i < s.game.nplayers; ++i)
    if (ntohs(s.clients[i].addr.sin_port) == a.game) {
      const Player& p = s.game.players[i];
      std::snprintf(out, static_cast<size_t>(size), "%s %d", s.game.teams[p.side], p.unum);
      return;
    }
  std::snprintf(out, static_cast<size_t>(size), "the agent of game port %u", unsigned(a.game));
}

void wake(Agent& a) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, "now %u %lld", a.seq, L.now / 1000);
  sendto(L.fd, text, static_cast<size_t>(n), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&a.clock), sizeof a.clock);
  a.answered = a.seq;
  a.state = State::Awake;
  a.pending = false;
  a.woken = wall_ns();
}

void take_datagram(Server& s, int owner, const char* text, const sockaddr_in& from) {
  // A flood beyond the queue is handled as it comes.
  if (L.nqueue == QueueMax) return server_datagram(s, owner, text, from);
  Queued& q = L.queue[L.nqueue++];
  const Agent* a = player_at(from);
  q.owner = owner;
  q.rank = a ? a->place : INT_MAX;
  q.from = from;
  std::snprintf(q.text, sizeof q.text, "%s", text);
}

void on_word(const Server& s, const Word& w) {
  Agent* a = agent_at(w.from);
  int key = 0;
  unsigned port = 0, seq = 0;
  char until[24] = "";
  if (std::sscanf(w.text, "hello %d %u", &key, &port) == 2) {
    if (a) {
      if (a->state == State::Awake && a->answered == 0) wake(*a);  // its answer was lost
      return;
    }
    for (Agent& f : L.agents)
      if (f.state == State::Free) {
        f = Agent{State::Held, w.from, key, static_cast<unsigned short>(port), 0, 0, -1, false, 0, L.arrivals++, 0};
        return;
      }
    return;
  }
  if (!a) return;
  if (std::strcmp(w.text, "done") == 0) {
    a->state = State::Free;
    return;
  }
  char kind[8];
  if (std::sscanf(w.text, "%7s %u %23s", kind, &seq, until) != 3 || a->state == State::Held) return;
  const bool sleep = std::strcmp(kind, "sleep") == 0;
  if (!sleep && std::strcmp(kind, "wait") != 0) return;
  if (seq == a->answered && a->state == State::Awake) return wake(*a);              // its answer was lost
  if (seq <= a->seq && a->state != State::Awake && a->state != State::Out) return;  // told again
  if (seq < a->seq) return;
  if (a->state == State::Out) {
    char who[64];
    name(s, *a, who, sizeof who);
    std::fprintf(stderr, "practice-server: lockstep: %s waits again and is counted in\n", who);
  }
  a->seq = seq;
  a->state = sleep ? State::Sleeping : State::Waiting;
  a->until = std::strcmp(until, "-") == 0 ? -1 : std::strtoll(until, nullptr, 10) * 1000;
}

// Takes in what came: the clock's words first, then the game ports (so that
// what an agent sent before its wait is in), then the words are heard.
void take_in(Server& s, long long timeout_ns) {
  pollfd fds[PortsMax + 1];
  int owner[PortsMax + 1];
  const int n = server_ports(s, fds, owner);
  fds[n] = {L.fd, POLLIN, 0};
  timespec wait = {static_cast<time_t>(timeout_ns / 1'000'000'000), static_cast<long>(timeout_ns % 1'000'000'000)};
  const timespec none = {0, 0};
  if (ppoll(fds, n + 1, &wait, nullptr) <= 0) return;
  L.nwords = 0;
  while (fds[n].revents && L.nwords < WordsMax) {
    Word& w = L.words[L.nwords];
    socklen_t fl = sizeof w.from;
    const ssize_t got =
        recvfrom(L.fd, w.text, sizeof w.text - 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&w.from), &fl);
    if (got < 0) break;
    w.text[got] = '\0';
    L.nwords++;
  }
  // A word read means what its agent sent before it is in: a second look finds it.
  if (L.nwords) ppoll(fds, n, &none, nullptr);
  for (int k = 0; k < n; ++k)
    // Everything waiting, also beyond one drain's 64.
    for (int before = -1; fds[k].revents && before != L.nqueue && L.nqueue < QueueMax;) {
      before = L.nqueue;
      server_drain(s, fds[k].fd, owner[k], take_datagram);
    }
  for (int k = 0; k < L.nwords; ++k) on_word(s, L.words[k]);
}

// Handles what the agents sent while awake: by agent, each in its own order.
void handle_queue(Server& s) {
  static int order[QueueMax];
  for (int i = 0; i < L.nqueue; ++i) order[i] = i;
  std::stable_sort(order, order + L.nqueue, [](int a, int b) { return L.queue[a].rank < L.queue[b].rank; });
  const int n = L.nqueue;
  L.nqueue = 0;
  for (int i = 0; i < n; ++i) {
    const Queued& q = L.queue[order[i]];
    if (clock_tap.now_ns) s.arrival_ns = L.now;
    server_datagram(s, q.owner, q.text, q.from);
  }
}

void count_out_stalled(const Server& s) {
  const long long now = wall_ns();
  for (Agent& a : L.agents)
    if (a.state == State::Awake && now - a.woken > L.setup.stall_s * 1'000'000'000LL) {
      a.state = State::Out;
      char who[64];
      name(s, a, who, sizeof who);
      std::fprintf(stderr,
                   "practice-server: lockstep: %s has not waited again for %d s of wall time: counted out, the "
                   "game goes on without waiting for it\n",
                   who, L.setup.stall_s);
    }
}

bool anyone_awake() {
  for (const Agent& a : L.agents)
    if (a.state == State::Awake) return true;
  return false;
}

// The start: the clock stands until the expected agents are in, or the wait is over.
bool holding() { return L.admitted < L.setup.expected && wall_ns() < L.admit_until; }

// Takes in one agent that said hello: the next key, else one without a key,
// else (once the start is over) the lowest key there.
bool admit_next() {
  Agent* pick = nullptr;
  for (Agent& a : L.agents)
    if (a.state == State::Held && a.key == L.next_key) pick = &a;
  Agent* first = nullptr;
  for (Agent& a : L.agents)
    if (a.state == State::Held && a.key == 0 && (!first || a.arrival < first->arrival)) first = &a;
  if (!pick) pick = first;
  if (!pick && !holding())
    for (Agent& a : L.agents)
      if (a.state == State::Held && (!pick || a.key < pick->key)) pick = &a;
  if (!pick) return false;
  if (pick->key >= L.next_key) L.next_key = pick->key + 1;
  pick->place = L.admitted++;
  wake(*pick);
  return true;
}

// Wakes those whose time has come, and the waiting ones something was sent to.
bool wake_due() {
  bool woke = false;
  for (Agent& a : L.agents) {
    const bool timeup = (a.state == State::Waiting || a.state == State::Sleeping) && a.until >= 0 && a.until <= L.now;
    if (timeup || (a.state == State::Waiting && a.pending)) {
      wake(a);
      woke = true;
    }
  }
  return woke;
}

long long earliest(const Clock& c) {
  long long next = clock_next_due(c);
  for (const Agent& a : L.agents)
    if ((a.state == State::Waiting || a.state == State::Sleeping) && a.until >= 0 && a.until < next) next = a.until;
  return next;
}

// How long to look for messages: until the first stall while someone is
// awake, a while when the start waits, not at all when the clock can go on.
long long look_ns(bool quiet) {
  if (quiet && !holding()) return 0;
  long long until = wall_ns() + 200'000'000;
  for (const Agent& a : L.agents)
    if (a.state == State::Awake) until = std::min(until, a.woken + L.setup.stall_s * 1'000'000'000LL + 1);
  return std::max(0LL, until - wall_ns());
}

}  // namespace

void lockstep_run(Server& s, int clock_fd, const LockstepSetup& setup, FILE* steps, const volatile sig_atomic_t& stop) {
  L.fd = clock_fd;
  L.setup = setup;
  L.now = 0;
  L.next_key = 1;
  L.admit_until = wall_ns() + setup.admit_s * 1'000'000'000LL;
  clock_tap = ClockTap{&L.now, on_sent};
  Clock c;
  clock_start(c, s, steps);
  while (!stop && !clock_over(c, s)) {
    take_in(s, look_ns(!anyone_awake() && L.nqueue == 0));
    count_out_stalled(s);
    if (anyone_awake()) continue;
    if (L.nqueue) {
      handle_queue(s);
      continue;
    }
    if (wake_due() || admit_next() || holding()) continue;
    // Everyone waits: on to the earliest wake-up.
    L.now = std::max(L.now, earliest(c));
    clock_run_due(c, s, L.now);
    wake_due();
  }
  clock_tap = ClockTap{};
}
