// Test helpers: assembling in memory, reading the module back with the
// independent walker, temporary directories and the outside judges (nasm,
// objdump, ndisasm).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assembler.h"
#include "omf_walker.h"

namespace tastest {

using Bytes = std::vector<uint8_t>;

struct Outcome {
  tas86::AsmResult result;
  omftest::Module module;
};

// Assembles a source text; the module is read back and framing faults fail
// the calling test through the returned module's error.
Outcome Assemble(const std::string& source, bool noOpt = false, bool debug = false,
                 bool listing = false);

// Wraps instruction lines in "cseg" and returns the code segment's bytes.
Bytes Code(const std::string& lines, bool noOpt = false);

std::string HexOf(const Bytes& b);
Bytes FromHex(const std::string& hex);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const;
  Bytes Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

// Runs a shell command; returns its exit status and fills out with stdout
// and stderr joined.
int Shell(const std::string& command, std::string* out = nullptr);
bool HaveTool(const std::string& name);

// nasm -f bin of a 16-bit source text; empty on failure.
Bytes Nasm(const std::string& text, std::string* diagnostics = nullptr);
// objdump -M intel of raw bytes: one "mnemonic operands" per instruction.
std::vector<std::string> Objdump(const Bytes& code);

std::string Tas86Path();

}  // namespace tastest
