// Test support: one scratch directory per test program, made at first use and
// removed when the program exits, and files written into it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace plgtest {

inline const std::filesystem::path& ScratchDirectory(const std::string& prefix) {
  struct Dir {
    std::filesystem::path path;
    explicit Dir(std::filesystem::path p) : path(std::move(p)) {
      std::filesystem::create_directories(path);
    }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static Dir dir(std::filesystem::temp_directory_path() /
                 (prefix + "_" + std::to_string(::getpid())));
  return dir.path;
}

// Writes `bytes` to a file of that name in the scratch directory; returns its path.
inline std::string WriteScratchFile(const std::string& prefix, const std::string& name,
                                    const std::string& bytes) {
  const std::filesystem::path p = ScratchDirectory(prefix) / name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

}  // namespace plgtest
