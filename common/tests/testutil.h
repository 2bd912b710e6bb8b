// Small helpers the tests of common/ and of the image tools share: a private
// temporary directory, whole-file reads and writes, and running an outside
// judge (srec_info, python3, ...) with its output captured.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testutil {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kit-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline std::string Bytes(const std::vector<uint8_t>& v) {
  return std::string(v.begin(), v.end());
}

// Single-quotes a word for /bin/sh.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Every entry of a directory (links not followed) with its bytes and its
// modification time: equal snapshots before and after a failed run show
// that it changed no file and left nothing new behind.
inline std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string& v = entries[e.path().filename().string()];
    v = "mtime " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) v += " bytes " + ReadFile(e.path().string());
  }
  return entries;
}

struct RunResult {
  int status = -1;     // exit status, or -1 when the command did not exit normally
  std::string output;  // standard output and standard error together
};

inline RunResult Run(const std::string& cmd) {
  RunResult r;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// A refused command line (after the tool's name) and the output it must give.
struct RefusalCase {
  std::string command;
  std::string output;
};

// Runs each case in `dir` and expects the status, its output, and no file of
// the directory changed in bytes or time.
template <size_t N>
void ExpectRefusals(const std::string& dir, const std::string& tool, int status,
                    const RefusalCase (&cases)[N]) {
  for (const auto& c : cases) {
    auto before = Snapshot(dir);
    auto r = Run("cd " + Quote(dir) + " && " + tool + " " + c.command);
    EXPECT_EQ(r.status, status) << c.command;
    EXPECT_EQ(r.output, c.output) << c.command;
    EXPECT_EQ(Snapshot(dir), before) << c.command;
  }
}

// A prefix that runs a command as an unprivileged user when the tests run
// as root, so that file permissions count; "" otherwise.
inline std::string Unprivileged() {
  return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
}

// Whether Unprivileged() commands may run `tool` and write in `dir`: a
// checkout below a private home directory, or a missing setpriv, rules
// such a test out.
inline bool UnprivilegedCanUse(const std::string& tool, const std::string& dir) {
  return Run(Unprivileged() + "/bin/sh -c " +
             Quote("test -x " + Quote(tool) + " && test -w " + Quote(dir)))
             .status == 0;
}

}  // namespace testutil
