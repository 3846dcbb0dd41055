// Message tokenizer.
#include "perception/tokenizer.h"
#include "perception/dispatch.h"

// STUB: to be implemented.
PartBuffers& getpart(const char*, int&) { return perception.out; }
int getnbrargs(const char*) { return 0; }
