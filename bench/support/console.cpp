// Standard output of the benchmarks muted and restored around a benchmark.
#include "console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int muteconsole() {
  std::fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  return saved;
}

void unmuteconsole(int saved) {
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
}
