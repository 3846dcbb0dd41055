// The agent's state as a whole: every subsystem's start values, the kick
// network loaded at start, and the orderly end that saves it.
#pragma once

// Every subsystem's state at its start values: the process record, the link,
// the world, the queue, perception, the cycle timing and the network (all
// weights zero). What is open stays open and in use: the log's descriptor,
// the link's socket and where it is aimed, the lockstep clock's channel; the
// role stays too. Start-up runs
// it first; every test, fuzz target and benchmark starts from it.
void resetstate();

// The start of a game on the state that resetstate left: the kick network
// from its files (a layer whose file is missing keeps all weights zero).
void initvar();

// How long the orderly end reads the server's datagrams after its goodbye,
// at 100 ms cycles (it scales with the cycle in use).
constexpr double ByeWaitSeconds = 1.0;

// Closes the log, saves the kick network, says (bye) to the server and reads
// for ByeWaitSeconds (scaled), closes the socket, exits with 0.
[[noreturn]] void endgame();
