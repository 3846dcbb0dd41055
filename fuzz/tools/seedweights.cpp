// Writes weight files with the network's own writer, as seeds of the weight
// loader's fuzz target: all zero, small values of both signs, and the largest
// magnitudes a line can hold. Usage: fuzz-seedweights DIRECTORY
#include <cstdio>
#include <string>

#include "neural/network.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  for (int kind = 0; kind < 3; kind++) {
    neural = Neural{};
    double* net = neural.KickNeural;
    for (int n = 0; n < NeuralSize; n++) {
      if (kind == 1) net[n] = ((n * 7919) % 2001 - 1000) / 317.0;
      if (kind == 2) net[n] = (n % 2 ? -1 : 1) * (n % 3 ? 9.99e18 : 4e-7);
    }
    const std::string stem = dir + "/weights" + std::to_string(kind);
    saveneural(net, (stem + "-KickNeural1").c_str(), (stem + "-KickNeural2").c_str());
  }
  return 0;
}
