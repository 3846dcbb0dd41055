// Start-up of both programs: the command line, the environment, the log, the
// link, the state's start values, then the main loop.
#pragma once

// The process entry of both programs, after `main` has set `role`.
int agentmain(int argc, char** argv);
