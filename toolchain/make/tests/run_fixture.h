// A temporary folder with files dated as a test needs, and buildx (or GNU
// make) run in it as a separate program.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace buildx_test {

namespace fs = std::filesystem;

// File dates are given in seconds from this moment; no test waits for the
// clock, and no test asserts the time of day.
constexpr time_t kBaseTime = 1600000000;

struct File {
  std::string path;  // a trailing '/' makes a folder
  int age = 0;       // modification time: kBaseTime + age
  std::string content = "";
};

struct Output {
  int exitCode = -1;
  std::string out, err;
};

inline std::string BuildxProgram() {
  return std::string(KIT_BIN_DIR) + "/buildx";
}

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/buildx_test_XXXXXX";
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? std::string(tmp) + "/buildx_test_XXXXXX" : pattern;
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

  void Write(const std::string& name, const std::string& content) {
    fs::path p = path_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  void SetTime(const std::string& name, int age) {
    struct timespec t[2];
    t[0].tv_sec = t[1].tv_sec = kBaseTime + age;
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, (path_ / name).c_str(), t, 0), 0) << name;
  }
  void Add(const File& f) {
    if (f.path.ends_with('/')) {
      fs::create_directories(path_ / f.path);
      return;
    }
    Write(f.path, f.content);
    if (f.content.starts_with("#!")) chmod((path_ / f.path).c_str(), 0755);
    SetTime(f.path, f.age);
  }
  bool Exists(const std::string& name) const { return fs::exists(path_ / name); }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Runs a program here with our environment minus what would change the
  // outcome (defaults file, shell, OS), plus `env`.
  Output Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
             const std::string& subfolder = "") const {
    platform::ProcessOptions o;
    o.workingDirectory = (path_ / subfolder).string();
    o.captureOutput = true;
    o.captureError = true;
    std::vector<std::string> e;
    for (char** p = environ; *p; ++p) {
      std::string v = *p;
      if (v.starts_with("MAKEDEFAULT=") || v.starts_with("COMSPEC=") || v.starts_with("OS=") ||
          v.starts_with("MAKEFLAGS=") || v.starts_with("MAKELEVEL=") || v.starts_with("MFLAGS="))
        continue;
      e.push_back(v);
    }
    e.insert(e.end(), env.begin(), env.end());
    o.environment = e;
    platform::ProcessResult r = platform::RunProcess(argv, o);
    Output out;
    out.exitCode = r.started ? r.exitCode : -1;
    out.out = r.output;
    out.err = r.errorOutput;
    return out;
  }

 private:
  fs::path path_;
};

}  // namespace buildx_test
