// Replays every input kept in tests/regressions through the fuzz targets' own
// entry functions: each ran clean once it was mended, and must stay so.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../fuzz/support/entries.h"
#include "support/fakeclock.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytesof(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every input of one target, in name order, each through `entry`.
template <class Entry>
void replay(const std::string& target, Entry entry) {
  const fs::path dir = fs::path(TOVI_FIXTURES) / ".." / ".." / "regressions" / target;
  std::vector<fs::path> inputs;
  for (const auto& file : fs::directory_iterator(dir)) inputs.push_back(file.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no inputs in " << dir;
  // The placement after an init reply pauses; held still, it costs no time.
  fakeclock.Active = true;
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    const std::vector<uint8_t> bytes = bytesof(input);
    // What the agent prints on standard output is no concern here.
    testing::internal::CaptureStdout();
    entry(bytes.data(), bytes.size());
    testing::internal::GetCapturedStdout();
  }
  fakeclock = FakeClock{};
}

TEST(Regressions, MessagePath) { replay("message", fuzzentry::messages); }
TEST(Regressions, TokenizerAndWordCounter) { replay("tokenizer", fuzzentry::tokenizer); }
TEST(Regressions, WeightLoader) { replay("weights", fuzzentry::weights); }
TEST(Regressions, ConsolePath) { replay("console", fuzzentry::console); }

}  // namespace
