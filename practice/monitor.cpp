// Serving the monitors of a practice game (see monitor.h).
#include "monitor.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol.h"
#include "show.h"

namespace {

void reply_from(int fd, const sockaddr_in& to, const char* text) {
  sendto(fd, text, std::strlen(text) + 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void end_monitor(Monitor& m) {
  if (m.on) close(m.fd);
  m = Monitor{};
  m.fd = -1;
}

// Every datagram carries its text and one NUL byte. A full send buffer drops
// the datagram; a monitor that has gone away refuses it (its port is closed),
// which frees its slot.
void deliver(Monitor& m, const char* text, int len) {
  if (!m.on) return;
  if (send(m.fd, text, static_cast<size_t>(len) + 1, MSG_DONTWAIT) < 0 && errno == ECONNREFUSED) end_monitor(m);
}

void send_parameters(Monitors& ms, Monitor& m) {
  char buf[ParamMessageMax];
  deliver(m, buf, build_server_param(*ms.setup, buf, sizeof buf));
  deliver(m, buf, build_player_param(*ms.setup, buf, sizeof buf));
  for (int id = 0; id < PlayerTypes; ++id) deliver(m, buf, build_player_type(id, buf, sizeof buf));
}

}  // namespace

void monitors_init(Monitors& ms, in_addr listen, const ServerSetup* setup) {
  ms = Monitors{};
  for (Monitor& m : ms.m) m.fd = -1;
  ms.listen = listen;
  ms.setup = setup;
}

bool monitors_greeting(Monitors& ms, int main_fd, const char* text, const sockaddr_in& from) {
  const int version = parse_dispinit(text);
  if (version == 0) return false;
  if (version < 0) {
    reply_from(main_fd, from, "(error illegal_command_form)");
    return true;
  }
  // A monitor that greets again starts afresh on its port; a new one takes a free slot.
  Monitor* m = nullptr;
  for (Monitor& k : ms.m)
    if (k.on && k.addr.sin_addr.s_addr == from.sin_addr.s_addr && k.addr.sin_port == from.sin_port) m = &k;
  for (Monitor& k : ms.m)
    if (!m && !k.on) m = &k;
  if (!m) {
    reply_from(main_fd, from, "(error no_more_monitor)");
    return true;
  }
  if (!m->on) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr = ms.listen;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
        connect(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) < 0) {
      if (fd >= 0) close(fd);
      reply_from(main_fd, from, "(error no_more_monitor)");
      return true;
    }
    *m = Monitor{true, fd, from, version};
  }
  m->version = version;
  send_parameters(ms, *m);
  return true;
}

void monitors_message(Monitors& ms, int k, const char* text) {
  Monitor& m = ms.m[k];
  if (!m.on) return;
  if (parse_dispbye(text)) {
    end_monitor(m);
    return;
  }
  static const char Form[] = "(error illegal_command_form)";
  deliver(m, Form, sizeof Form - 1);
}

void monitors_gone(Monitors& ms, int k) { end_monitor(ms.m[k]); }

void monitors_step(Monitors& ms, const Game& g) {
  char frame[3][ShowMessageMax];  // versions 3 to 5, each built once
  int len[3] = {-1, -1, -1};
  for (Monitor& m : ms.m) {
    if (!m.on) continue;
    const int v = m.version - 3;
    if (len[v] < 0) len[v] = build_show(g, m.version, frame[v], sizeof frame[v]);
    deliver(m, frame[v], len[v]);
  }
}

void monitors_close(Monitors& ms) {
  for (Monitor& m : ms.m)
    if (m.on) end_monitor(m);
}
