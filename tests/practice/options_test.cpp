// The practice server's command line: good options taken, each bad one
// refused in one line that says what it takes.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses `args` (the options keep pointers into them); whether they were
// taken, and what was said on standard error.
bool parse(std::vector<std::string>& args, Options& o, std::string* said) {
  // The first entry stands in for the program name, as in a real command line. No null pointer
  // closes the list, so its length is what bounds it.
  std::vector<char*> argv = {const_cast<char*>("practice-server")};
  for (std::string& a : args) argv.push_back(a.data());
  // Capturing has to start before the parse and be ended after it, so nothing may return in
  // between.
  testing::internal::CaptureStderr();
  const bool ok = parse_options(static_cast<int>(argv.size()), argv.data(), o);
  *said = testing::internal::GetCapturedStderr();
  return ok;
}

TEST(Options, TakesGoodValues) {
  Options o;
  std::string said;
  // Three values sit on a limit of their range: 10 is the shortest cycle, 65535 the highest port,
  // 22 the most players. --noise comes last and takes no value.
  std::vector<std::string> args = {"--cycle-ms", "10",        "--port", "65535",  "--players",
                                   "22",         "--summary", "s.json", "--noise"};
  ASSERT_TRUE(parse(args, o, &said));
  EXPECT_EQ(said, "");
  EXPECT_EQ(o.cycle_ms, 10);
  EXPECT_EQ(o.port, 65535);
  EXPECT_EQ(o.players, 22);
  EXPECT_STREQ(o.summary, "s.json");
  EXPECT_TRUE(o.noise);
}

TEST(Options, BadOneRefusedInOneLine) {
  const std::string cycle_ms = "practice-server: --cycle-ms takes whole milliseconds from 10 to 100";
  // 9 and 101 lie just outside 10 to 100, and the twenty-digit number does not fit in 64 bits.
  // Where the value is absent there is nothing to quote, so the ", not" part is left out.
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--cycle-ms", "0"}, cycle_ms + ", not '0'"},
      {{"--cycle-ms", "-5"}, cycle_ms + ", not '-5'"},
      {{"--cycle-ms", "abc"}, cycle_ms + ", not 'abc'"},
      {{"--cycle-ms", "9"}, cycle_ms + ", not '9'"},
      {{"--cycle-ms", "101"}, cycle_ms + ", not '101'"},
      {{"--cycle-ms", "40.5"}, cycle_ms + ", not '40.5'"},
      {{"--cycle-ms", ""}, cycle_ms + ", not ''"},
      {{"--cycle-ms", "99999999999999999999"}, cycle_ms + ", not '99999999999999999999'"},
      {{"--cycle-ms"}, cycle_ms},
      {{"--players", "23"}, "practice-server: --players takes a number of players from 0 to 22, not '23'"},
      {{"--port", "0"}, "practice-server: --port takes a UDP port from 1 to 65535, not '0'"},
      {{"--summary"}, "practice-server: --summary needs a value"},
      {{"--cycle"}, "practice-server: unknown option --cycle (practice-server --help lists them)"},
  };
  for (const auto& c : cases) {
    Options o;
    std::string said;
    // A copy, because the cases are const and argv needs writable characters.
    std::vector<std::string> args = c.args;
    EXPECT_FALSE(parse(args, o, &said)) << c.says;
    // Comparing the whole text also fails on a second line.
    EXPECT_EQ(said, c.says + "\n");
  }
}

}  // namespace
