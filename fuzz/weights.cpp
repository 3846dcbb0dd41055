// The weight loader on arbitrary contents of either weight file.
// Fuzzed with: -max_len=65536
#include "support/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzentry::weights(data, size);
  return 0;
}
