// Standard output of the benchmarks: the programs' console lines go to
// /dev/null while a benchmark runs, the report comes back afterwards.
#pragma once

// Sends standard output to /dev/null; returns the descriptor to restore.
int muteconsole();

// Flushes what was printed meanwhile (to /dev/null) and restores standard output.
void unmuteconsole(int saved);
