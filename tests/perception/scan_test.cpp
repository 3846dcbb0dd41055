// The one-pass reader against sscanf: every pattern of the dispatcher and the
// handlers on every head and values text of every real datagram, and odd texts.
#include "core/world.h"
#include "perception/scan.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "perception/fixtures.h"
#include "perception/tokenizer.h"

namespace {

using namespace perceptiontest;

// One set of targets large enough for each pattern used below, so that both readers can fill the
// same fields and be compared as a whole.
struct Targets {
  char w[4][TextSize];
  int d[2];
  float f[2];
  char c;
};

// The marks show which targets a reader left alone. The words get a short text of their own,
// because the fill byte alone would leave them without an end mark and strcmp() would run past the
// array.
void sentinel(Targets& t) {
  std::memset(&t, 0x5a, sizeof t);
  for (auto& w : t.w) std::strcpy(w, "~");
}

// Words count only up to their end mark. Floats are compared by their bytes: "nan" would never
// equal itself with ==, and "-0" would pass for 0.
bool same(const Targets& a, const Targets& b) {
  for (int i = 0; i < 4; i++)
    if (std::strcmp(a.w[i], b.w[i]) != 0) return false;
  return std::memcmp(a.d, b.d, sizeof a.d) == 0 && std::memcmp(a.f, b.f, sizeof a.f) == 0 && a.c == b.c;
}

// Runs one pattern both ways on `text` and compares the count and every target.
#define EXPECT_AS_SSCANF(text, pattern, ...)                                                                    \
  do {                                                                                                          \
    static Targets t, expected;                                                                                 \
    sentinel(t);                                                                                                \
    const int read = std::sscanf(text, pattern, __VA_ARGS__);                                                   \
    expected = t;                                                                                               \
    sentinel(t);                                                                                                \
    EXPECT_EQ(scantext(text, pattern, __VA_ARGS__), read < 0 ? 0 : read) << pattern << " on \"" << text << '"'; \
    EXPECT_TRUE(same(t, expected)) << pattern << " on \"" << text << '"';                                       \
  } while (0)

// Each text goes through every pattern, fitting or not, so early stops are compared as well. In
// the pattern with %c, "init l 1 before_kick_off" gives "init", 'l', 1 and "before_kick_off": the
// %*c on either side of the letter swallow the blanks, which %c would not skip.
void everypattern(const char* s) {
  EXPECT_AS_SSCANF(s, "%2047s", t.w[0]);
  EXPECT_AS_SSCANF(s, "%2047s%d", t.w[0], &t.d[0]);
  EXPECT_AS_SSCANF(s, "%f%d", &t.f[0], &t.d[0]);
  EXPECT_AS_SSCANF(s, "%f%d%f%d", &t.f[0], &t.d[0], &t.f[1], &t.d[1]);
  EXPECT_AS_SSCANF(s, "%2047s%*c%c%*c%d%2047s", t.w[0], &t.c, &t.d[0], t.w[1]);
  EXPECT_AS_SSCANF(s, "%2047s%2047s%2047s", t.w[0], t.w[1], t.w[2]);
  EXPECT_AS_SSCANF(s, "%2047s%d%d", t.w[0], &t.d[0], &t.d[1]);
  EXPECT_AS_SSCANF(s, "%2047s%d%2047s%2047s", t.w[0], &t.d[0], t.w[1], t.w[2]);
  EXPECT_AS_SSCANF(s, "%2047s%2047s%d%2047s", t.w[0], t.w[1], &t.d[0], t.w[2]);
}

TEST(Scantext, SameAsSscanfOnEveryFixturePart) {
  std::set<std::string> texts;
  for (const char* file : FixtureFiles)
    for (const std::string& line : fixturelines(file)) {
      int cursor = 0;
      while (line[cursor] != '\0') {
        PartBuffers& out = getpart(line.c_str(), cursor);
        // getpart() uses the same buffers again on the next call, so the texts are copied. A part
        // without values leaves the former values in the second buffer, and the set absorbs that
        // repeat.
        texts.insert(out[0]);
        texts.insert(out[1]);
      }
    }
  // Guards against a pass on missing or nearly empty fixtures, where the loop below would have
  // little to compare.
  ASSERT_GT(texts.size(), 10000u);
  for (const std::string& s : texts) everypattern(s.c_str());
}

TEST(Scantext, SameAsSscanfOnOddTexts) {
  // Longer than the 2047 characters a %2047s may take: the first word gets 2047 of them and the
  // next one the remaining 953.
  const std::string longword(3000, 'w');
  // clang-format off
  const char* texts[] = {
      "",        " ",        "\t\n",      "1e5 3",    "1e 3",      "1ex 3",      "1e+ 4",     "2.5e-1 7",
      "inf 2",   "-infinity 2", "infin 2", "nan 3",   "nan(12) 3", "na 3",       "0x10 4",    "0x 4",
      "0x1.8p1 2", "1..2 3",  "- 5",       "+ 5",      "+3 -4",     "-.5 +7",     ". 5",       ".5 7",
      "5. 8",    "-0 -0",     "1,5 2",     "12.2x 3",  "3.3 20 0.1 2.7", "2.7 2.7", "1e500 1", "1e-500 1",
      "00012.50 0009", "--1 2", "12345678901234567890.5 1", "100000000 -100000000",
      "a\tb c",  "init l 1 before_kick_off", "init r", "init", "hear 5 referee", "p \"tovi\" x",
      "\xe4\xe4 1", longword.c_str()};
  // clang-format on
  for (const char* s : texts) everypattern(s);
}

// Here the reader differs from sscanf on purpose, so the values are written out instead of
// compared. The limit is 100000000: 99999999 passes unchanged, 100000001 becomes 100000000, and
// numbers too large for an int end there too. A held number still counts as read.
TEST(Scantext, NumbersBeyondTheLimitAreHeldAtIt) {
  constexpr int L = WholeNumberLimit;
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"99999999999", L},
      {"-99999999999", -L},
      {"2147483648", L},
      {"-2147483649", -L},
      {"99999999999999999999999999", L},
      {"100000000", L},
      {"100000001", L},
      {"-100000001", -L},
      {"99999999", 99999999},
      {"-99999999", -99999999},
      {"-3", -3},
      {"+12", 12},
  };
  for (const Case& c : cases) {
    // No case expects 0, so a target that was never written shows up.
    int value = 0;
    EXPECT_EQ(scantext(c.text, "%d", &value), 1) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

}  // namespace
