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
#include "cpu/tests/nasm_program.h"

namespace cputest {

constexpr uint16_t kCode = 0x1000, kData = 0x2000, kExtra = 0x3000, kStack = 0x4000;
constexpr uint16_t kStart = 0x0100, kSp = 0x0800;

inline void ResetMachine() {
  flatmem::Reset();
  ResetCpuState();
  CpuRegisters[kRCS] = kCode;
  CpuRegisters[kRIP] = kStart;
  CpuRegisters[kRDS] = kData;
  CpuRegisters[kRES] = kExtra;
  CpuRegisters[kRSS] = kStack;
  CpuRegisters[kRSP] = kSp;
}

// Places `bytes` at CS:IP (plus zero padding, so every handler sees its ten
// bytes) without running them.
inline void Place(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> b = bytes;
  b.resize(b.size() + 16, 0);
  flatmem::Load(CpuRegisters[kRCS], CpuRegisters[kRIP], b.data(), b.size());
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
  return flatmem::PeekWord(CpuRegisters[kRSS],
                           static_cast<uint16_t>(CpuRegisters[kRSP] + 2 * fromTop));
}

class CpuTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMachine(); }
};

// nasm's flat binaries, the scratch directories named cputest-XXXXXX.
inline std::filesystem::path ScratchDir() {
  return nasmprog::ScratchDir("cputest");
}
using nasmprog::HaveTool;
// Assembles 16-bit source with nasm into a flat binary; empty on failure.
inline std::vector<uint8_t> Assemble(const std::string& source) {
  return nasmprog::Assemble(source, "cputest");
}

}  // namespace cputest
