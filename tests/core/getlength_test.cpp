// getlength takes its cosines from a table: every result must be the very
// double that the law of cosines with a cosine taken at run time gives.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "core/world.h"

namespace {

double lawofcosines(float d1, int dir1, float d2, int dir2) {
  const double a = d1, b = d2;
  volatile double angle = (double(dir1) - dir2) * M_PI / 180.0;  // no folding at compile time
  return std::sqrt(a * a + b * b - 2 * a * b * std::cos(angle));
}

TEST(Getlength, SameDoubleAsTheCosineTakenAtRunTime) {
  const float distances[][2] = {{0, 0}, {3, 4}, {12.2f, 0.5f}, {60.3f, 73.7f}, {1.5f, 1.5f}, {107.4f, 0.1f}};
  for (const auto& d : distances)
    for (int difference = -725; difference <= 725; difference++)
      for (int dir2 : {-180, -91, 0, 37, 180}) {
        const int dir1 = dir2 + difference;
        const double expected = lawofcosines(d[0], dir1, d[1], dir2);
        const double got = getlength(d[0], dir1, d[1], dir2);
        if (std::isnan(expected))
          EXPECT_TRUE(std::isnan(got)) << d[0] << " " << dir1 << " " << d[1] << " " << dir2;
        else
          EXPECT_EQ(got, expected) << d[0] << " " << dir1 << " " << d[1] << " " << dir2;
      }
}

TEST(Getlength, DifferencesAtAndBeyondTheTableEdges) {
  const int pairs[][2] = {{720, 0},    {0, 720},           {721, 0},           {-721, 0},    {360, -360},  {361, -360},
                          {-360, 361}, {INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}, {INT_MAX, 0}, {1000000, -3}};
  for (const auto& p : pairs)
    EXPECT_EQ(getlength(20.5f, p[0], 3.3f, p[1]), lawofcosines(20.5f, p[0], 3.3f, p[1])) << p[0] << " " << p[1];
}

}  // namespace
