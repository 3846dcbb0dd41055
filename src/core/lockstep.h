// The agent's side of the practice server's lockstep clock. A second UDP
// socket, to the server's clock port, carries when the agent waits and the
// virtual time it wakes at; the game socket carries only the game. Messages
// (text, one a datagram, times in virtual microseconds):
//   agent:  "hello KEY PORT"   registers the agent whose game socket has PORT;
//                              KEY orders the start (0: as it comes)
//           "wait SEQ T|-"     wake me at T (or never), or when a datagram comes
//           "sleep SEQ T"      wake me at T
//           "done"             the agent ends
//   server: "now SEQ T"        wake up: it is T (SEQ of the wait answered; 0 the hello)
// A wait told again (the same SEQ) is answered again: a resend after a second
// of silence finds out whether the server is still there.
#pragma once

#include <netinet/in.h>
#include <sys/select.h>

struct Lockstep {
  bool On = false;       // the virtual clock is in use
  int Fd = -1;           // the clock socket, connected to the server's clock port
  int GameFd = -1;       // the game socket: its input comes with the server's word
  long long Now = 0;     // virtual microseconds, as the server said last
  unsigned Seq = 0;      // the latest wait told
  bool Waiting = false;  // the latest wait is not answered yet
};

extern Lockstep lockstep;

// Reads TOVI_CLOCK: unset or "wall" leaves the wall clock; "lockstep" opens
// the clock socket to the server's address at its port + 1, registers with
// TOVI_CLOCK_ORDER as its key and waits until the server takes it in. A bad
// value, or no clock at the server, ends the agent.
void initclock(const sockaddr_in& server, int gamefd);

// The agent's place in a lockstep start (TOVI_CLOCK_ORDER, 0 when unset)
// when TOVI_CLOCK is lockstep; -1 otherwise. What is drawn at random in a
// lockstep game is seeded from it, so that the same game comes again.
long clockorder();

// Sleeps on the virtual clock for `micros`: only the time wakes it.
void locksleep(long micros);

// Waits as `waitinput` does, on the virtual clock: input already there is
// taken at once; otherwise the server wakes the agent when a datagram comes
// or the time is up, and the console can end the wait early.
int lockwait(fd_set* ready, int nfds, long micros);
