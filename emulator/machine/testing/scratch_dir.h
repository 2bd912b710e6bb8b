// The machine tests' one way to a scratch directory: a fresh directory
// below the test's temporary directory ($TMPDIR, else the system's), named
// prefix-XXXXXX. MakeScratchDir leaves it for the test run's clean-up;
// ScratchDir removes it with itself.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace machinetest {

// Empty when it cannot be made.
inline std::filesystem::path MakeScratchDir(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
  std::string tmpl = (root / (std::string(prefix) + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return {};
  return std::filesystem::path(tmpl);
}

class ScratchDir {
 public:
  explicit ScratchDir(const char* prefix) : path_(MakeScratchDir(prefix)) {}
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace machinetest
