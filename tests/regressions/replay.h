// Replays the inputs kept in one directory of tests/regressions through a
// fuzz target's entry function, for the unit test programs of both roles.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../fuzz/support/entries.h"
#include "support/fakeclock.h"

// Every input of one target, in name order, each through `entry`.
template <class Entry>
void replayregressions(const std::string& target, Entry entry) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(TOVI_FIXTURES) / ".." / ".." / "regressions" / target;
  std::vector<fs::path> inputs;
  for (const auto& file : fs::directory_iterator(dir)) inputs.push_back(file.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no inputs in " << dir;
  // The placement after an init reply pauses; held still, it costs no time.
  fakeclock.Active = true;
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    std::ifstream in(input, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // What the agent prints on standard output is no concern here.
    testing::internal::CaptureStdout();
    entry(bytes.data(), bytes.size());
    testing::internal::GetCapturedStdout();
  }
  fakeclock = FakeClock{};
}
