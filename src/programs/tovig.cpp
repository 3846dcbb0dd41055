// Tovig: the goalkeeper of team tovi.
#include <unistd.h>

#include <cstdio>

#include "loop/start.h"
#include "core/role.h"

int main(int argc, char** argv) {
  // The goalie echoes every input on standard output: to a file or a pipe it
  // goes in large blocks, a write every few hundred milliseconds.
  static char outbuffer[1 << 16];
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, outbuffer, _IOFBF, sizeof outbuffer);
  role = GoalieRole;
  return agentmain(argc, argv);
}
