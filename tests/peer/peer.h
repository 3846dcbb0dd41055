// The scripted loopback peer: a stand-in for the soccer server on 127.0.0.1
// that the real programs register with, and the child process running one of
// them in a fresh working directory.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One datagram the agent sent.
struct Sent {
  std::string text;
  double at;          // seconds since the peer opened, when it reached the peer's socket
  double sincebody;   // seconds since the latest sense_body the peer sent; -1 before the first
  int bodies;         // how many sense_body messages the peer had sent before it arrived
  bool atplayerport;  // arrived at the answering port (false: at the main port)
};

struct Peer {
  int mainfd = -1;     // the server's known port: the init message comes here
  int playerfd = -1;   // the port that answers, as the server opens one per client
  int foreignfd = -1;  // on 127.0.0.2: another host as far as the agent can tell
  int port = 0;        // the main port, for the agent's command line
  sockaddr_in agent{};
  bool registered = false;
  double opened = 0;       // monotonic clock at open
  int64_t walloffset = 0;  // nanoseconds from the monotonic clock to the wall clock of the arrival stamps
  double lastbody = -1;    // when the latest sense_body went out
  int bodies = 0;
  std::vector<double> bodytimes;  // when each sense_body went out
  // Moments of peer_play the agent read a body message more than 5 ms after it
  // left, waited more than 5 ms for a core or ran more than 10 ms since the
  // step before (when its pid is given), or the peer sent a message more than
  // 5 ms after its moment; and the cycles they fell in (counted in body
  // messages sent), each once.
  int late = 0;
  std::vector<int> disturbed;
  bool watchlate = false;        // peer_play watches for them
  pid_t watchpid = -1;           // the agent whose waits for a core are watched
  double ran = -1, waited = -1;  // its seconds on a core and waiting for one, as last read
  std::vector<Sent> sent;
  // On the lockstep clock (peer_open's `lockstep`): the agent waits on the
  // peer's virtual clock through the clock port, the main port + 1, and the
  // peer's time is that clock's.
  bool lockstep = false;
  int clockfd = -1;
  long long vnow = 0;  // virtual microseconds
  struct Waiter {
    enum { Unknown, Awake, Waiting, Sleeping, Gone } state = Unknown;
    sockaddr_in clock{};
    unsigned seq = 0;
    long long until = -1;  // virtual microseconds; -1 none
    bool pending = false;  // a datagram went to it since it last woke
  } waiter;
};

// How well the peer's clock readings and the arrival stamps agree: a stamp is
// at most this late and never early, so with the clock read before a message
// leaves, a judgement of the order of a message and its answer allows this.
inline constexpr double StampResolution = 0.000001;

// A datagram to send at a moment: seconds after the script starts.
struct Step {
  double at;
  std::string text;
};

// Opens the peer; its main port is the one given, or a free one for 0; with
// `lockstep` it keeps the lockstep clock at the main port + 1.
Peer peer_open(int port = 0, bool lockstep = false);
void peer_close(Peer& peer);
double peer_now(const Peer& peer);

// Sends the text from the answering port (or from the foreign address), with
// the NUL byte that ends every datagram of the server.
void peer_send(Peer& peer, const std::string& text);
void peer_sendforeign(Peer& peer, const std::string& text);

// Records what the agent sends, for the given time or until the moment given.
void peer_pump(Peer& peer, double seconds);
void peer_pumpuntil(Peer& peer, double moment);

// Waits for the init message; true once it came (it is `sent[0]`).
bool peer_waitinit(Peer& peer, double timeout);
// Answers the init message from the second port, e.g. "(init l 2 before_kick_off)".
void peer_reply(Peer& peer, const std::string& reply);

// Spaces messages as the server does: each sense_body one cycle (100 ms
// unless given) after the one before it, each see 1.5 cycles after the one
// before it but never ahead of the message before it, anything else right
// after the message before it.
std::vector<Step> servertiming(const std::vector<std::string>& messages, double cycle = 0.1);
// Sends each step at its moment, counted from now, recording meanwhile;
// with `watchlate`, counts in `late` (and `disturbed`) the body messages the
// agent read more than 5 ms late and the steps the peer sent as late.
void peer_play(Peer& peer, const std::vector<Step>& script);

// Bytes waiting unread at the agent's socket; -1 when it is not found.
long peer_unread(const Peer& peer);

// A fixture file's datagrams, one a line.
std::vector<std::string> fixturelines(const char* file);
// A sense_body, see or hear message of the fixtures with its cycle replaced.
std::string atcycle(const std::string& message, int cycle);

// A real body message of the server at the given cycle and stamina.
std::string sensebody(int cycle, int stamina = 8000);

// A weight file of the given number of lines, every weight zero.
std::string zeroweights(int lines);

// What the agent sent from the given index on, texts only.
std::vector<std::string> texts(const Peer& peer, size_t from = 0);

// How the program under test is started.
struct AgentOptions {
  enum Input { StdinPipe, StdinDevNull, StdinClosed } input = StdinPipe;
  bool stdoutbroken = false;      // standard output a pipe whose reader is gone
  bool readonlydir = false;       // the working directory cannot be written
  std::vector<std::string> args;  // the command line after the name; empty: "127.0.0.1" and the peer's port
  std::vector<std::pair<std::string, std::string>> files;  // files put into the working directory first
  std::string workdir;                    // share this working directory (another agent's) instead of a fresh one
  std::optional<std::string> team;        // TOVI_TEAM for the agent; unset when empty, whatever the caller's is
  std::optional<std::string> cyclems;     // TOVI_CYCLE_MS for the agent; likewise
  std::optional<std::string> clock;       // TOVI_CLOCK ("lockstep" for a peer opened with lockstep); likewise
  std::optional<std::string> clockorder;  // TOVI_CLOCK_ORDER; likewise
  // The learner's TOVI_LEARNER, TOVI_EPSILON, TOVI_RATE and TOVI_SEED: those
  // named here are set, the others unset whatever the caller's are.
  std::vector<std::pair<std::string, std::string>> learner;
};

// A running program in a working directory of its own; ended and cleaned up
// when the record goes.
struct AgentProcess {
  pid_t pid = -1;
  int stdinfd = -1;
  std::string root;  // holds stdout, stderr and (unless shared) work/
  std::string work;  // the working directory
  bool exited = false;
  int status = 0;  // as waitpid gives it, once exited
  AgentProcess() = default;
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;
  ~AgentProcess();
};

void agent_start(AgentProcess& agent, const char* program, const Peer& peer, const AgentOptions& options = {});
// Types a line on the agent's console.
void agent_type(AgentProcess& agent, const std::string& text);
// Starts the program, waits for its init message, answers it with the reply
// and lets the placement at the init reply pass; true once it registered.
bool agent_register(AgentProcess& agent, Peer& peer, const char* program, const std::string& reply,
                    const AgentOptions& options = {});
// Sends the datagram to the agent and, once it has handled it, types "pl",
// so that its standard output shows the records as the datagram left them.
void agent_showafter(AgentProcess& agent, Peer& peer, const std::string& datagram);
// Waits for the agent to end, recording what it sends meanwhile; true once it has.
bool agent_wait(AgentProcess& agent, Peer& peer, double timeout);
// Types "quit" and waits for the end; the exit status, -1 if it did not end.
int agent_quit(AgentProcess& agent, Peer& peer);
// Exit status, or -1 while running or after a signal.
int agent_exitcode(const AgentProcess& agent);
// CPU seconds (user and system) the running agent has used; -1 once it is gone.
double agent_cpu(const AgentProcess& agent);
// How often the running agent has waited and woken (voluntary context switches); -1 once it is gone.
long agent_wakeups(const AgentProcess& agent);
// The contents of a file in its working directory, of its standard output or
// standard error; empty when missing.
std::string agent_file(const AgentProcess& agent, const std::string& name);
std::string agent_stdout(const AgentProcess& agent);
std::string agent_stderr(const AgentProcess& agent);
bool agent_hasfile(const AgentProcess& agent, const std::string& name);
