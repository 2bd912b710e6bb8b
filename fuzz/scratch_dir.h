// The directory a fuzz target writes its files in: made at the first call
// (in memory where /dev/shm is writable), named after the target, and removed
// with all it holds when the process ends normally. One per process: the
// first call's name is kept.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

inline const std::string& ScratchDir(const char* name) {
  struct Dir {
    std::string path;
    explicit Dir(const char* target) {
      const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
      path = std::string(base) + "/" + target + ".XXXXXX";
      if (!mkdtemp(path.data())) std::abort();
    }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Dir dir(name);
  return dir.path;
}
