// Replays every input kept in tests/regressions/practice_server through the
// practice server's fuzz entry: each ran clean once it was mended, and must stay so.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../fuzz/support/server_entry.h"

TEST(Regressions, PracticeServer) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(__FILE__).parent_path() / ".." / "regressions" / "practice_server";
  std::vector<fs::path> inputs;
  for (const auto& file : fs::directory_iterator(dir)) inputs.push_back(file.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no inputs in " << dir;
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    std::ifstream in(input, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    testing::internal::CaptureStdout();
    fuzzentry::practice_server(bytes.data(), bytes.size());
    testing::internal::GetCapturedStdout();
  }
}
