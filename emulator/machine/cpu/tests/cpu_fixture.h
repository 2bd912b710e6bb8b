// Shared fixture of the core's tests: a fresh flat memory, the registers at
// a known layout, and helpers to place and run instruction bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/flatmem.h"

namespace cputest {

constexpr uint16_t kCode = 0x1000, kData = 0x2000, kExtra = 0x3000, kStack = 0x4000;
constexpr uint16_t kStart = 0x0100, kSp = 0x0800;

inline void ResetMachine() {
  flatmem::Reset();
  ResetCpuState();
  CpuRegisters[rCS] = kCode;
  CpuRegisters[rIP] = kStart;
  CpuRegisters[rDS] = kData;
  CpuRegisters[rES] = kExtra;
  CpuRegisters[rSS] = kStack;
  CpuRegisters[rSP] = kSp;
}

// Places `bytes` at CS:IP (plus zero padding, so every handler sees its ten
// bytes) without running them.
inline void Place(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> b = bytes;
  b.resize(b.size() + 16, 0);
  flatmem::Load(CpuRegisters[rCS], CpuRegisters[rIP], b.data(), b.size());
}

inline uint16_t Exec(const std::vector<uint8_t>& bytes) {
  Place(bytes);
  return ExecuteInstruction(nullptr);
}

// Runs until HLT (or a non-zero status, or `limit` instructions).
inline uint16_t RunToHalt(unsigned limit = 1000000) {
  for (unsigned i = 0; i < limit; ++i) {
    const uint16_t s = ExecuteInstruction(nullptr);
    if (s != scNone) return s;
    if (HaltFlag) return scNone;
  }
  ADD_FAILURE() << "program did not halt";
  return 0xFFFF;
}

inline uint16_t Pushed(unsigned fromTop) {  // word at SS:SP + 2*fromTop
  return flatmem::PeekWord(CpuRegisters[rSS], static_cast<uint16_t>(CpuRegisters[rSP] + 2 * fromTop));
}

class CpuTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMachine(); }
};

// A scratch directory under the test's temporary directory.
inline std::filesystem::path ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
  std::string tmpl = (root / "cputest-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  return std::filesystem::path(buf.data());
}

inline bool HaveTool(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Assembles 16-bit source with nasm into a flat binary; empty on failure.
inline std::vector<uint8_t> Assemble(const std::string& source) {
  const auto dir = ScratchDir();
  if (dir.empty()) return {};
  const auto in = dir / "prog.asm";
  const auto out = dir / "prog.bin";
  {
    std::ofstream f(in);
    f << "bits 16\n" << source << "\n";
  }
  const std::string cmd = "nasm -f bin -o '" + out.string() + "' '" + in.string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::vector<uint8_t> bytes;
  if (rc == 0) {
    std::ifstream f(out, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), {});
  }
  std::filesystem::remove_all(dir);
  return bytes;
}

}  // namespace cputest
