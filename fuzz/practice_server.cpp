// The practice server: arbitrary datagrams at its main port, its players'
// ports and its monitors' ports, with the game stepping in between.
// Fuzzed with: -max_len=16384 -dict=fuzz/server.dict
#include "support/server_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzentry::practice_server(data, size);
  return 0;
}
