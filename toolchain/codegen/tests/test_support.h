// Test support of the code generator's tests: scratch directories below
// one directory per test program (removed when the program exits), and
// commands run with their output and exit status.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace gen86test {

// A fresh, empty directory `name` below the program's scratch directory.
inline std::filesystem::path ScratchDir(const std::string& name) {
  struct Root {
    std::filesystem::path path;
    Root()
        : path(std::filesystem::path(::testing::TempDir()) /
               ("gen86_tests_" + std::to_string(::getpid()))) {}
    ~Root() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static Root root;
  std::filesystem::path dir = root.path / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Writes `bytes` to `path`; returns the path as a string.
inline std::string WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

struct CommandResult {
  int status;       // the exit status, -1 when the command did not exit
  std::string out;  // standard output and standard error
};

// Runs `command` through the shell with standard error joined to its output.
inline CommandResult RunCommand(const std::string& command) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  char buf[256];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

}  // namespace gen86test
