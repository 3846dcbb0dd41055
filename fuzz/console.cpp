// The console path: arbitrary lines typed on a console that then ends.
// Fuzzed with: -max_len=8192
#include "support/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzentry::console(data, size);
  return 0;
}
