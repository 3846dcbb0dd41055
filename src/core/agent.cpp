// The process record of both programs and the helpers every part shares.
#include "core/agent.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/role.h"
#include "core/world.h"

Agent agent;
Role role = FieldPlayerRole;

bool checkteamname(const char* name, char* why, int size) {
  char rule[64];
  std::snprintf(rule, sizeof rule, "a team name is %s", TeamNameRule);
  int length = 0;
  for (const char* c = name; *c; c++, length++) {
    // The value itself is not echoed: it may hold control characters.
    if (!teamnamechar(*c)) {
      std::snprintf(why, size_t(size), "TOVI_TEAM has the character 0x%02x at position %d: %s",
                    unsigned(static_cast<unsigned char>(*c)), length + 1, rule);
      return false;
    }
  }
  if (length == 0) {
    std::snprintf(why, size_t(size), "TOVI_TEAM is empty: %s", rule);
    return false;
  }
  if (length > TeamNameMax) {
    std::snprintf(why, size_t(size), "TOVI_TEAM is %d characters long: %s", length, rule);
    return false;
  }
  return true;
}

long cyclemicros(long micros) { return micros * agent.CycleMs / 100; }

void logline(const char* format, ...) {
  if (agent.Logfile < 0) return;
  char line[TextSize + 128];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  if (n >= int(sizeof line)) n = sizeof line - 1;
  // One write per line: appended whole even when agents share the file.
  if (write(agent.Logfile, line, size_t(n)) < 0) return;
}

void closelog() {
  if (agent.Logfile >= 0) close(agent.Logfile);
  agent.Logfile = -1;
}

void logf(const char*) {}

char* strlwr(char* text) {
  for (char* c = text; *c; c++)
    if (*c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
  return text;
}

void errorf(const char* text) {
  logf(text);
  closelog();
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", role.Name, text);
  std::exit(1);
}
