// The process record of both programs and the small helpers every part
// shares: the log line, the fatal error, the cycle scale, lower-casing.
#pragma once

#include "core/teamname.h"

struct Agent {
  // The team's name as given by TOVI_TEAM ("tovi" when it is unset); it goes
  // into the init message.
  char Team[TeamNameMax + 1] = "tovi";
  // The log, opened for appending so that agents sharing the directory never
  // tear each other's lines; -1 when it could not be created.
  int Logfile = -1;
  // The length of one server cycle in milliseconds, from TOVI_CYCLE_MS (10
  // to 100; 100 when it is unset): every wall-clock wait scales with it.
  int CycleMs = 100;
};

extern Agent agent;

// Checks a team name: 1 to 15 letters, digits, '-' and '_'. Returns true when
// it is one; otherwise writes what is wrong into `why`.
bool checkteamname(const char* name, char* why, int size);

// A wait given for the 100 ms cycle, in microseconds, scaled to the cycle in use.
long cyclemicros(long micros);

// Writes one whole line to the log, if there is one.
void logline(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Closes the log, if there is one.
void closelog();

// Trace hook: does nothing.
void logf(const char* text);

// Lower-cases A to Z in place and returns the text.
char* strlwr(char* text);

// Fatal error: closes the log, names the failure on standard error and exits
// with a non-zero status; nothing is saved.
[[noreturn]] void errorf(const char* text);
