// The tokenizer, the word counter and the reading patterns on arbitrary text.
#include "support/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzentry::tokenizer(data, size);
  return 0;
}
