// Main loop: input, the decision after each visual message, and the three
// send slots after each body message.
#pragma once

#include <sys/select.h>

#include <cstdio>

// The agent's one loop; sends the init message first; never returns.
[[noreturn]] void mainloop(FILE* console);

// Sends the role's init message and sets `TeamName`.
void initteamname();

// Waits for the console or the socket and handles one input: at most 1 ms
// (scaled with the cycle length) while a send slot is due, otherwise until
// input comes.
// Returns 0 idle, 1 visual message, 2 body message, 3 anything else.
int getfromserver(FILE* console, fd_set* fds, int consolefd, int nfds, char* buffer, bool slotdue);

// One idle moment: sends or drops the next queue entry by the elapsed time.
void slotcheck();
