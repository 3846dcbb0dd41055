// The role record: the few details in which the goalie and the field player
// programs differ, besides the `decisionmaker` each one links.
#pragma once

struct Role {
  const char* Name;         // the program's name in messages on standard error
  const char* LogName;      // log file in the working directory
  const char* InitOptions;  // what follows the team name in the first datagram to the server
  bool EchoInput;           // print "gfs %s\n" on every call of the receive routine
  bool LogPlayMode;         // write each new play mode to the log
  bool PrintEventSplit;     // print the split of each play mode on standard output
};

inline constexpr Role FieldPlayerRole{"Tovi", "Tovi.log", "(version 6.02))", false, false, true};
inline constexpr Role GoalieRole{"Tovig", "ToviG.log", "(version 6.02)(goalie))", true, true, false};

extern Role role;

// The role's per-cycle decision: the field player's or the goalie's, the one
// each program links.
void decisionmaker();
