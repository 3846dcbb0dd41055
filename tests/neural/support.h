// Helpers of the kick learning tests: a scratch directory, whole-file reading
// and writing, the console of a call, and the log in the scratch directory.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/agent.h"

// A fresh directory, removed with everything in it at the end of the test.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    char name[] = "/tmp/tovi-neural-XXXXXX";
    path = mkdtemp(name);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline std::string readfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writefile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The log goes to a file of the scratch directory while the test runs.
struct LogCapture {
  std::string path;
  explicit LogCapture(const ScratchDir& dir) : path(dir / "test.log") {
    agent.Logfile = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  }
  ~LogCapture() {
    close(agent.Logfile);
    agent.Logfile = -1;
  }
  std::string text() const { return readfile(path); }
};

// What a call printed on standard output and standard error.
struct Console {
  std::string out;
  std::string err;
};

template <class Call>
Console consoleof(Call call) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  call();
  Console console;
  console.out = testing::internal::GetCapturedStdout();
  console.err = testing::internal::GetCapturedStderr();
  return console;
}
