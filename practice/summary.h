// The closing summary of a game as JSON, for the launchers and the benchmarks
// (the text lines on standard output are for people).
#pragma once

#include "server.h"

// The server's own CPU time so far, in seconds.
double server_cpu_s();

// Writes the summary to `path` through a temporary file renamed over it;
// false (with a line on standard error) when it could not be written whole.
// `logs_whole`: the game log and the command log were completed.
bool write_summary_json(const Server& s, double wall_s, bool logs_whole, const char* path);
