// The tokenizer, the word counter and the reading patterns on arbitrary text.
// Fuzzed with: -max_len=8192 -dict=fuzz/messages.dict
#include "support/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzentry::tokenizer(data, size);
  return 0;
}
