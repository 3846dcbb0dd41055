// The fuzz targets' entry functions, shared with the test that replays every
// input a fuzzer once failed on. Each starts from a fresh state and aborts
// with a message when a result breaks what the agent promises.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "check.h"
#include "core/agent.h"
#include "core/link.h"
#include "core/timing.h"
#include "frame/state.h"
#include "loop/mainloop.h"
#include "core/role.h"
#include "core/world.h"
#include "neural/network.h"
#include "output/queue.h"
#include "perception/dispatch.h"
#include "perception/scan.h"
#include "perception/tokenizer.h"

namespace fuzzentry {

// The link's socket and a local receiver it is aimed at, made once per process,
// so that every send of the agent goes out whole. The link's socket is
// connected to the receiver, which never sends: no stray datagram of another
// program on this machine can reach it.
struct LocalLink {
  int linkfd = -1;
  int sinkfd = -1;
  sockaddr_in sinkaddr{};
};

inline int localsocket(sockaddr_in& addr) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  FUZZ_CHECK(fd >= 0);
  addr = sockaddr_in{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  FUZZ_CHECK(bind(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0);
  FUZZ_CHECK(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK | O_CLOEXEC);
  return fd;
}

inline LocalLink& locallink() {
  static LocalLink link = [] {
    LocalLink l;
    sockaddr_in unused;
    l.linkfd = localsocket(unused);
    l.sinkfd = localsocket(l.sinkaddr);
    FUZZ_CHECK(connect(l.linkfd, reinterpret_cast<const sockaddr*>(&l.sinkaddr), sizeof l.sinkaddr) == 0);
    return l;
  }();
  return link;
}

// Every subsystem's state afresh, the link aimed at the local receiver, and
// whatever the previous input sent thrown away.
inline void freshstate(const Role& r) {
  LocalLink& l = locallink();
  char scrap[65536];
  while (recv(l.sinkfd, scrap, sizeof scrap, 0) >= 0) {
  }
  role = r;
  resetstate();
  serverlink.SockSer.socketfd = l.linkfd;
  serverlink.SockSer.serveraddr = l.sinkaddr;
}

inline bool terminated(const char* text, size_t capacity) { return std::memchr(text, '\0', capacity) != nullptr; }

// What must hold after any message, whatever it said.
inline void checkstate() {
  const World& w = world;
  FUZZ_CHECK(terminated(w.TeamName, sizeof w.TeamName));
  FUZZ_CHECK(terminated(w.ViewQuality, sizeof w.ViewQuality));
  FUZZ_CHECK(terminated(w.ViewWidth, sizeof w.ViewWidth));
  FUZZ_CHECK(terminated(w.Event, sizeof w.Event));
  FUZZ_CHECK(terminated(w.Eventtype, sizeof w.Eventtype));
  FUZZ_CHECK(w.AgentSide == 0 || w.AgentSide == 1);
  FUZZ_CHECK(output.ListPek >= 0 && output.ListPek < ListSize);
  FUZZ_CHECK(output.ListEnd >= 0 && output.ListEnd < ListSize);
  for (const ListEntry& entry : output.List) FUZZ_CHECK(terminated(entry.text, sizeof entry.text));
  FUZZ_CHECK(terminated(output.messtosend, sizeof output.messtosend));
  FUZZ_CHECK(terminated(output.didgit, sizeof output.didgit));
  FUZZ_CHECK(serverlink.SockSer.socketfd == locallink().linkfd);
}

// One received datagram as the link hands it on: cut to what the receive
// buffer holds with its end mark, lower-cased, dispatched.
inline int dispatch(const char* bytes, size_t size) {
  if (size > size_t(TextSize - 1)) size = TextSize - 1;
  std::memcpy(serverlink.bufin, bytes, size);
  serverlink.bufin[size] = '\0';
  strlwr(serverlink.bufin);
  const int code = recvmess(serverlink.bufin);
  FUZZ_CHECK(code >= 1 && code <= 3);
  checkstate();
  return code;
}

// The message path. The input is one datagram; NUL bytes (which the server
// never puts inside a datagram, and where the agent's text ends anyway) cut it
// into several, dispatched in order. It is run on a state without an init
// reply and after each of two real ones, the last in the goalie program.
inline void messages(const uint8_t* data, size_t size) {
  static const char* const initreplies[] = {nullptr, "(init l 2 before_kick_off)", "(init r 1 play_on)"};
  for (const char* init : initreplies) {
    freshstate(init && init[6] == 'r' ? GoalieRole : FieldPlayerRole);
    if (init) FUZZ_CHECK(dispatch(init, std::strlen(init)) == 3);
    const char* bytes = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t i = 0; i <= size; i++) {
      if (i < size && bytes[i] != '\0') continue;
      if (i > start || size == 0) dispatch(bytes + start, i - start);
      start = i + 1;
    }
  }
}

// A game as the main loop plays it: the init reply of the role's program and
// play_on, then the input's datagrams (cut at NUL bytes as above), each
// followed by what the main loop does with its code: the role's decision
// after a visual message (unless the play mode holds it back), the three send
// slots after a body message. From cycle 6000 on the decision would end the
// process by design, so the game stops there.
inline void play(const uint8_t* data, size_t size, const Role& r, const char* initreply) {
  freshstate(r);
  FUZZ_CHECK(dispatch(initreply, std::strlen(initreply)) == 3);
  FUZZ_CHECK(dispatch("(hear 0 referee play_on)", 24) == 3);
  const char* bytes = reinterpret_cast<const char*>(data);
  size_t start = 0;
  for (size_t i = 0; i <= size; i++) {
    if (i < size && bytes[i] != '\0') continue;
    const size_t length = i - start;
    const char* datagram = bytes + start;
    start = i + 1;
    if (length == 0) continue;
    const int code = dispatch(datagram, length);
    if (code == 2) {
      timing.TimeSlot = 1;
      timing.SenseRec_time.tv_nsec = serverlink.Rec_time.tv_nsec;
      // The fuzz programs' clock stands still, so every slot is on time.
      for (int slot = 0; slot < 3; slot++) slotcheck();
    } else if (code == 1 && std::strcmp(world.Event, "before_kick_off") != 0 &&
               std::strcmp(world.Eventtype, "goal_") != 0) {
      if (world.Turn > 5999) return;
      decisionmaker();
    }
    checkstate();
    for (int n = 0; n < NeuralSize; n++) FUZZ_CHECK(std::isfinite(neural.KickNeural[n]));
  }
}

inline void fieldgame(const uint8_t* data, size_t size) {
  play(data, size, FieldPlayerRole, "(init l 2 before_kick_off)");
}

inline void goaliegame(const uint8_t* data, size_t size) { play(data, size, GoalieRole, "(init r 1 before_kick_off)"); }

// The one-pass reader gives what sscanf gives: the same item read or not,
// the same value, the same characters used; a whole number of more than
// eight digits may saturate, at the int limits or nearer.
inline void checkreader(const char* text) {
  {
    const char* s = text;
    float mine = 7, theirs = 7;
    int used = 0;
    const bool read = scanfloat(s, &mine);
    FUZZ_CHECK(read == (std::sscanf(text, "%f%n", &theirs, &used) >= 1));
    if (read) {
      FUZZ_CHECK(s == text + used);
      FUZZ_CHECK(std::memcmp(&mine, &theirs, sizeof mine) == 0 || (std::isnan(mine) && std::isnan(theirs)));
    }
  }
  {
    const char* s = text;
    int mine = 7;
    long long theirs = 7;
    int used = 0;
    const bool read = scanint(s, &mine);
    FUZZ_CHECK(read == (std::sscanf(text, "%lld%n", &theirs, &used) >= 1));
    if (read) {
      FUZZ_CHECK(s == text + used);
      constexpr long long Exact = 100000000;
      if (theirs >= -Exact && theirs <= Exact) {
        FUZZ_CHECK(mine == theirs);
      } else {
        FUZZ_CHECK(theirs > 0 ? mine >= Exact && mine <= theirs : mine <= -Exact && mine >= theirs);
      }
    }
  }
  {
    const char* s = text;
    char mine[TextSize] = "x", theirs[TextSize] = "x";
    int used = 0;
    const bool read = scanword(s, mine, TextSize - 1);
    FUZZ_CHECK(read == (std::sscanf(text, "%2047s%n", theirs, &used) >= 1));
    if (read) FUZZ_CHECK(s == text + used && std::strcmp(mine, theirs) == 0);
  }
}

// The tokenizer over the whole text as the dispatcher walks it, the word
// counter, the reader against sscanf, and the dispatcher's reading patterns on every part.
inline void tokenizer(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const char* text = input.c_str();
  const int length = int(std::strlen(text));
  perception = Perception{};
  PartBuffers& out = perception.out;
  int cursor = 0;
  int parts = 0;
  do {
    const int before = cursor;
    getpart(text, cursor);
    parts++;
    FUZZ_CHECK(cursor >= before && cursor <= length);
    FUZZ_CHECK(cursor > before || text[before] == '\0');
    FUZZ_CHECK(text[cursor] == '(' || text[cursor] == '\0');
    FUZZ_CHECK(terminated(out[0], TextSize) && terminated(out[1], TextSize));
    FUZZ_CHECK(parts <= length + 1);
    FUZZ_CHECK(getnbrargs(out[0]) <= int(std::strlen(out[0])));
    FUZZ_CHECK(getnbrargs(out[1]) <= int(std::strlen(out[1])));

    char word[TextSize], word2[TextSize], word3[TextSize];
    char letter = '\0';
    int number = 0, number2 = 0;
    float real = 0, real2 = 0;
    for (const char* part : {out[0], out[1]}) {
      checkreader(part);
      FUZZ_CHECK(scantext(part, "%2047s%*c%c%*c%d%2047s", word, &letter, &number, word2) <= 4);
      FUZZ_CHECK(scantext(part, "%f%d%f%d", &real, &number, &real2, &number2) <= 4);
      FUZZ_CHECK(scantext(part, "%2047s%d%2047s%2047s", word, &number, word2, word3) <= 4);
      FUZZ_CHECK(scantext(part, "%2047s%2047s%2047s", word, word2, word3) <= 3);
      FUZZ_CHECK(terminated(word, sizeof word) && terminated(word2, sizeof word2) && terminated(word3, sizeof word3));
    }
  } while (text[cursor] != '\0');
  const int words = getnbrargs(text);
  FUZZ_CHECK(words >= 0 && words <= (length + 1) / 2);
}

// A scratch directory of this process under $TMPDIR (or /tmp), made once and
// removed at an orderly exit (a fuzz program leaves it: scripts/fuzz points
// TMPDIR into the build directory).
inline const std::string& scratchdir() {
  // Never destroyed, so that the removal at exit can still read it.
  static const std::string& dir = *new std::string([] {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/tovi-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(name.data()) != nullptr);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratchdir(), ignored);
    });
    return name;
  }());
  return dir;
}

inline void writebytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
  FUZZ_CHECK(std::fclose(file) == 0);
}

// A saved weight file: exactly `lines` lines of "%f \n", each at most 29
// characters with its line end.
inline void checkweightfile(const std::string& path, int lines) {
  FILE* file = std::fopen(path.c_str(), "r");
  FUZZ_CHECK(file != nullptr);
  char line[64];
  int count = 0;
  while (std::fgets(line, sizeof line, file)) {
    const size_t n = std::strlen(line);
    FUZZ_CHECK(n >= 3 && n <= 29 && line[n - 1] == '\n' && line[n - 2] == ' ');
    char* end = nullptr;
    std::strtod(line, &end);
    FUZZ_CHECK(end == line + n - 2);
    const char* point = std::strchr(line, '.');
    FUZZ_CHECK(point && point + 7 == line + n - 2);
    count++;
  }
  std::fclose(file);
  FUZZ_CHECK(count == lines);
}

inline bool storable(double weight) { return std::isfinite(weight) && std::fabs(weight) < 1e19; }

// The weight loader on arbitrary contents for both files; the network it
// leaves must hold numbers that the writer can save, and what it saves must
// load back to the same weights up to the file's rounding.
inline void weights(const uint8_t* data, size_t size) {
  const std::string dir = scratchdir();
  const std::string input = dir + "/input", file1 = dir + "/KickNeural1", file2 = dir + "/KickNeural2";
  writebytes(input, data, size);
  neural = Neural{};
  double* net = neural.KickNeural;
  loadneural(net, input.c_str(), input.c_str());
  for (int n = W1Base; n < HiddenBase; n++) FUZZ_CHECK(storable(net[n]));
  for (int n = W2Base; n < OutputBase + 1; n++) FUZZ_CHECK(storable(net[n]));

  Neural loaded = neural;
  saveneural(net, file1.c_str(), file2.c_str());
  checkweightfile(file1, (InputCount + 1) * HiddenCount);
  checkweightfile(file2, (HiddenCount + 1) * OutputCount);
  neural = Neural{};
  loadneural(net, file1.c_str(), file2.c_str());
  for (int n = 0; n < NeuralSize; n++) {
    const bool weight = (n >= W1Base && n < HiddenBase) || (n >= W2Base && n < OutputBase + 1);
    if (!weight) continue;
    const double before = loaded.KickNeural[n], after = net[n];
    FUZZ_CHECK(std::fabs(after - before) <= 1e-6 + 3e-7 * std::fabs(before));
  }
}

// Whether a console input holds the line that ends the process by design.
inline bool holdsquit(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  return input.find("quit\n") != std::string::npos;
}

// The console path: the input is everything typed on a console (a pipe) that
// then reaches its end. Each call handles at most one line; once the input is
// used up the link stops watching the console and the wait times out.
inline void consoleinput(const uint8_t* data, size_t size, const Role& r) {
  constexpr size_t PipeRoom = 60000;  // below the pipe's capacity: the write never blocks
  if (size > PipeRoom) size = PipeRoom;
  if (holdsquit(data, size)) return;
  freshstate(r);
  int pipefd[2];
  FUZZ_CHECK(pipe(pipefd) == 0);
  FUZZ_CHECK(size == 0 || write(pipefd[1], data, size) == ssize_t(size));
  close(pipefd[1]);
  FILE* console = fdopen(pipefd[0], "r");
  FUZZ_CHECK(console != nullptr);

  const int consolefd = pipefd[0], socketfd = serverlink.SockSer.socketfd;
  fd_set fds;
  FD_ZERO(&fds);
  FD_SET(consolefd, &fds);
  FD_SET(socketfd, &fds);
  const int nfds = (consolefd > socketfd ? consolefd : socketfd) + 1;
  char buffer[TextSize] = "";
  int calls = 0;
  for (;;) {
    const int code = getfromserver(console, &fds, consolefd, nfds, buffer, true);
    FUZZ_CHECK(terminated(buffer, sizeof buffer));
    if (code == 0) break;
    FUZZ_CHECK(code == 3);
    FUZZ_CHECK(++calls <= 2 * int(size) + 8);
  }
  std::fclose(console);
}

inline void console(const uint8_t* data, size_t size) {
  consoleinput(data, size, FieldPlayerRole);
  consoleinput(data, size, GoalieRole);
}

}  // namespace fuzzentry
