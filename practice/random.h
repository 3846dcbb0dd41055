// The practice server's random numbers: one small xorshift generator, for the
// noise of the game and of what players see.
#pragma once

#include <cstdint>

// Uniform in [0, 1); `state` must not be 0.
inline double random_uniform(uint64_t& state) {
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return static_cast<double>((state * 2685821657736338717ULL) >> 11) / 9007199254740992.0;
}
