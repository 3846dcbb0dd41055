// The field player's game: arbitrary datagrams after a real init reply, with
// the main loop's decisions and send slots after each.
// Fuzzed with: -max_len=16384 -dict=fuzz/messages.dict
#include "support/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzentry::fieldgame(data, size);
  return 0;
}
