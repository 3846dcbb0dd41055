// The whole message path: arbitrary bytes as received datagrams, lower-cased
// and dispatched, with and without the server's init reply first.
// Fuzzed with: -max_len=4096 -dict=fuzz/messages.dict
#include "support/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzentry::messages(data, size);
  return 0;
}
