// Test helpers for the outside stand-ins: scratch directories, running the
// built programs and the public judges (nasm, srec_cat, srec_info).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace outsidetest {

using Bytes = std::vector<uint8_t>;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const;
  void WriteBytes(const std::string& name, const Bytes& bytes) const;
  Bytes Read(const std::string& name) const;
  std::string Text(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

// Runs a shell command in `dir` (empty: here); its status, stdout and stderr
// joined into `out`.
int Shell(const std::string& command, std::string* out = nullptr, const std::string& dir = "");
bool HaveTool(const std::string& name);
// A program built beside the tests (KIT_BIN_DIR), quoted for the shell.
std::string Program(const std::string& name);

// The bytes of a HEX file from linear address `origin` on, through srec_cat.
Bytes HexToBinary(const TempDir& d, const std::string& hexName, uint32_t origin);

}  // namespace outsidetest
