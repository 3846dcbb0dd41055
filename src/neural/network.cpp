// Kick network.
#include "neural/network.h"

Neural neural;

// STUB: to be implemented.
void propargate(double*) {}
void loadneural(double*, const char*, const char*) {}
void saveneural(double*, const char*, const char*) {}
void printneural(double*) {}
