// The p-th fraction (0..1) of a set of timings, by rank, for the benchmarks' counters.
#pragma once

#include <algorithm>
#include <vector>

inline double percentile(std::vector<double> v, double p) {
  const size_t k = size_t(double(v.size() - 1) * p + 0.5);
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}
