// The practice server's command line: its options and their usage text.
#pragma once

struct Options {
  int port = 6000;
  int start_cycle = 0;
  int players = 11;
  int wait = 30;
  int cycle_ms = 100;
  const char* log = nullptr;
  const char* times = nullptr;
  const char* steps = nullptr;
  bool noise = false;
  int seed = 1;  // the noise's seed without --noise
  const char* log_dir = ".";
  bool logs = true;
  bool log_compression = false;
  const char* listen = "127.0.0.1";
  const char* summary = nullptr;
  bool lockstep = false;
  int stall = 5;
};

// Reads the options into `o`; false (having printed why) for a bad one.
// --help prints the usage and exits.
bool parse_options(int argc, char** argv, Options& o);
